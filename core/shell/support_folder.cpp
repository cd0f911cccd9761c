/*
 * Turns environment values, with the password database as a fallback for the home folder, into the
 * data, configuration and runtime folders. The path rules are pure functions of a
 * SupportFolderEnv, which currentSupportFolderEnv() gathers afresh on each call, so a changed
 * variable takes effect at once. prepareStartupFolders() may set HOME, so it belongs before other
 * threads read the environment.
 */
#include "core/shell/support_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/fs/atomic_file.h"
#include "core/fs/private_folder.h"

namespace kestro {

namespace {

std::optional<std::string> envValue(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

bool isAbsolute(const std::optional<std::string>& value) { return value && !value->empty() && value->front() == '/'; }

// Doubles the buffer while getpwuid_r answers ERANGE, for six tries at most: starting from 16384
// bytes, the last try has 524288. sysconf may answer -1 for "no fixed limit", hence the fallback
// size.
std::optional<std::string> passwordDatabaseHome() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (int attempt = 0; attempt < 6; ++attempt) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A user without an entry is reported as error 0 with a null result, so both are tested.
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
    // pw_dir points into the local buffer, so the text is copied out before that is freed.
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path supportFolderPath(const SupportFolderEnv& env) {
  if (env.kestroHome && !env.kestroHome->empty()) return std::filesystem::path(*env.kestroHome);
  // XDG says a relative value is invalid and must be ignored.
  if (isAbsolute(env.xdgDataHome)) return std::filesystem::path(*env.xdgDataHome) / "Kestro";
  if (!isAbsolute(env.home)) return std::filesystem::path(noHomeFolder) / "Kestro";
  return std::filesystem::path(*env.home) / ".local" / "share" / "Kestro";
}

std::filesystem::path configFolderPath(const SupportFolderEnv& env) {
  if (env.kestroHome && !env.kestroHome->empty()) return std::filesystem::path(*env.kestroHome);
  if (isAbsolute(env.xdgConfigHome)) return std::filesystem::path(*env.xdgConfigHome) / "Kestro";
  if (!isAbsolute(env.home)) return std::filesystem::path(noHomeFolder) / "Kestro";
  return std::filesystem::path(*env.home) / ".config" / "Kestro";
}

std::optional<std::filesystem::path> homeFolder() {
  std::optional<std::string> home = envValue("HOME");
  // A relative HOME counts as unset.
  if (!isAbsolute(home)) home = passwordDatabaseHome();
  if (!home) return std::nullopt;
  return std::filesystem::path(*home);
}

SupportFolderEnv currentSupportFolderEnv() {
  std::optional<std::filesystem::path> home = homeFolder();
  return {envValue("KESTRO_HOME"), envValue("XDG_DATA_HOME"), home ? std::optional(home->string()) : std::nullopt,
          envValue("XDG_CONFIG_HOME")};
}

std::optional<std::filesystem::path> usableRuntimeFolder(const char* value) {
  if (value == nullptr || value[0] != '/') return std::nullopt;
  struct stat info {};
  // lstat does not follow links, so a symbolic link is refused even when it leads to a proper
  // directory.
  if (::lstat(value, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  // The mode must match exactly: 0755 is refused for being too open, 0500 for lacking the owner's
  // write bit.
  if (info.st_uid != ::geteuid() || (info.st_mode & 0777) != 0700) return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> runtimeFolder() { return usableRuntimeFolder(std::getenv("XDG_RUNTIME_DIR")); }

std::filesystem::path supportFolder() {
  const std::filesystem::path path = supportFolderPath(currentSupportFolderEnv());
  struct stat info {};
  // Only a path with nothing at it is created. A dangling link still makes lstat succeed, so it is
  // left alone. The path is returned whether or not creation worked.
  if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) (void)fs::ensurePrivateDirectory(path);
  return path;
}

std::filesystem::path configFolder() { return configFolderPath(currentSupportFolderEnv()); }

std::optional<std::string> prepareStartupFolders() {
  if (!isAbsolute(envValue("HOME"))) {
    std::optional<std::string> home = passwordDatabaseHome();
    if (!home)
      return "Kestro can’t tell where your home folder is: HOME is not set and the user database has no entry "
             "for this user. Set HOME and start Kestro again.";
    // Every library in the process (Qt, fonts, D-Bus) then agrees on the same home.
    ::setenv("HOME", home->c_str(), 1);
  }
  const SupportFolderEnv env = currentSupportFolderEnv();
  std::vector<std::filesystem::path> folders;
  for (const auto& folder : {supportFolderPath(env), configFolderPath(env)}) {
    if (folder.string().starts_with(noHomeFolder))
      return "Kestro can’t tell where to keep its files. Set HOME and start Kestro again.";
    // KESTRO_HOME gives both rules the same path; it is then kept once, and checked and cleaned
    // once.
    if (folders.empty() || folders.front() != folder) folders.push_back(folder);
  }
  for (const auto& folder : folders) {
    // Leftovers are removed only after the folder has passed its check. The first problem ends the
    // loop, leaving a later folder untouched.
    if (auto problem = fs::ensurePrivateDirectory(folder)) return problem;
    fs::removeWriterLeftovers(folder);
  }
  return std::nullopt;
}

}  // namespace kestro
