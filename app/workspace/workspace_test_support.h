#pragma once
// Shared by the workspace's tests (header only): a home folder of the test's own (HOME set to a
// temporary folder for the test's life), the real bubblewrap sandbox or the reason it cannot run
// here, and a search of /proc for processes that are still alive.

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/sandbox.h"

namespace kestro::testing {

class ScopedHome {
 public:
  ScopedHome() {
    if (const char* old = std::getenv("HOME")) previous_ = old;
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-user-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    ::setenv("HOME", path_.c_str(), 1);
  }
  ~ScopedHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    if (previous_) ::setenv("HOME", previous_->c_str(), 1);
    else ::unsetenv("HOME");
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

// The real sandbox, shared by the tests of one binary.
inline platform::Sandbox& realSandbox() {
  static const std::unique_ptr<platform::Sandbox> sandbox = platform::makeBubblewrapSandbox();
  return *sandbox;
}

#define KESTRO_REQUIRE_BUBBLEWRAP()                                                          \
  do {                                                                                     \
    if (auto kestroSandboxSkip = ::kestro::testing::realSandbox().unavailableReason())     \
      GTEST_SKIP() << "the real sandbox cannot run here: " << *kestroSandboxSkip;          \
  } while (0)

// Whether any live process has `marker` among its arguments.
inline bool processWithArgumentAlive(const std::string& marker) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    std::ifstream stat(base + "/stat");
    std::string id, comm, state;
    stat >> id >> comm >> state;
    if (!stat || state == "Z" || state == "X") continue;
    std::ifstream cmdline(base + "/cmdline", std::ios::binary);
    const std::string args((std::istreambuf_iterator<char>(cmdline)), {});
    std::size_t start = 0;
    while (start < args.size()) {
      const std::size_t end = args.find('\0', start);
      if (args.substr(start, end - start) == marker) found = true;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (found) break;
  }
  ::closedir(proc);
  return found;
}

}  // namespace kestro::testing
