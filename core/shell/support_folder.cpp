#include "core/shell/support_folder.h"

#include <cstdlib>
#include <system_error>

namespace kestro {

namespace {
std::optional<std::string> envValue(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}
}  // namespace

std::filesystem::path supportFolderPath(const SupportFolderEnv& env) {
  if (env.kestroHome && !env.kestroHome->empty()) return std::filesystem::path(*env.kestroHome);
  // XDG says a relative value is invalid and must be ignored.
  if (env.xdgDataHome && !env.xdgDataHome->empty() && env.xdgDataHome->front() == '/')
    return std::filesystem::path(*env.xdgDataHome) / "Kestro";
  std::filesystem::path home = env.home && !env.home->empty() ? *env.home : std::string("/tmp");
  return home / ".local" / "share" / "Kestro";
}

SupportFolderEnv currentSupportFolderEnv() {
  return {envValue("KESTRO_HOME"), envValue("XDG_DATA_HOME"), envValue("HOME")};
}

std::filesystem::path supportFolder() {
  auto path = supportFolderPath(currentSupportFolderEnv());
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) {
    std::filesystem::create_directories(path, ec);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }
  return path;
}

}  // namespace kestro
