#include "platform/backend_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>

#if !defined(KESTRO_MODULE_DIR) || !defined(KESTRO_BUILD_DIR)
#error "KESTRO_MODULE_DIR and KESTRO_BUILD_DIR name the build tree's folders"
#endif

namespace kestro::platform {

namespace {

bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::filesystem::path ownFilePath(const std::filesystem::path& program, const std::filesystem::path& installed,
                                  const std::filesystem::path& built) {
  std::error_code ec;
  const std::filesystem::path beside = program.parent_path().parent_path() / installed;
  if (std::filesystem::is_regular_file(beside, ec)) return beside;
  // The build tree serves only the programs built there: an installed Kestro missing a file must
  // not load or run whatever now stands at the path it was built in.
  if (isWithin(program, KESTRO_BUILD_DIR)) return built;
  return beside;
}

std::filesystem::path backendModulePath(const std::filesystem::path& program, const char* file) {
  return ownFilePath(program, std::filesystem::path("lib") / "kestro" / file, std::filesystem::path(KESTRO_MODULE_DIR) / file);
}

std::filesystem::path runningProgram() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

void* backendModuleSymbol(const char* file, const char* symbol, std::string* error) {
  // What each module's load came to: its handle, or why it could not be loaded.
  struct Loaded {
    void* handle = nullptr;
    std::string error;
  };
  static std::mutex mutex;
  static std::map<std::string, Loaded> modules;
  std::lock_guard lock(mutex);
  auto [at, first] = modules.try_emplace(file);
  Loaded& module = at->second;
  if (first) {
    // Always a full path, so that no other folder (the working one, the library path) is
    // searched. Its own symbols stay its own; it is never unloaded (the objects it made may
    // outlive any owner's idea of when to).
    module.handle = ::dlopen(backendModulePath(runningProgram(), file).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module.handle) {
      const char* reason = ::dlerror();
      module.error = reason ? reason : std::string(file) + " could not be loaded";
      std::cerr << "[Kestro] A backend module could not be loaded: " << module.error << std::endl;
    }
  }
  if (!module.handle) {
    if (error) *error = module.error;
    return nullptr;
  }
  ::dlerror();
  void* address = ::dlsym(module.handle, symbol);
  if (!address && error) {
    const char* reason = ::dlerror();
    *error = reason ? reason : std::string(symbol) + " is missing from " + file;
  }
  return address;
}

}  // namespace kestro::platform
