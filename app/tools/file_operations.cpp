#include "app/tools/file_operations.h"

#include "core/text/text.h"
#include "core/tools/path_safety.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kestro::FileOperations {

std::string describeError(int error) { return asSentence(std::strerror(error)); }

std::string asSentence(std::string description) {
  if (description.empty()) return "Unknown error.";
  if (description.back() != '.') description.push_back('.');
  return description;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> realLocation(const std::string& path) { return PathSafety::resolvedPath(path, "/"); }

std::optional<std::string> realEntryLocation(const std::string& path) {
  const std::string standardized = text::standardizedPath(path);
  if (standardized.empty() || standardized.front() != '/') return std::nullopt;
  if (standardized == "/") return standardized;
  const std::filesystem::path p(standardized);
  const auto folder = realLocation(p.parent_path().string());
  if (!folder) return std::nullopt;
  return (*folder == "/" ? std::string() : *folder) + "/" + p.filename().string();
}

std::optional<std::string> moveItem(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
  const int error = errno;
  if (error != EXDEV && error != EINVAL && error != ENOSYS) return describeError(error);
  if (error != EXDEV) {
    // No RENAME_NOREPLACE on this file system: test, then rename (a narrow race remains).
    if (exists(to)) return describeError(EEXIST);
    if (::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
    if (errno != EXDEV) return describeError(errno);
  }
  // Another file system: copy everything over (links as links), then remove the original.
  if (exists(to)) return describeError(EEXIST);
  std::error_code ec;
  std::filesystem::copy(from, to,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove_all(to, ignored);
    return asSentence(ec.message());
  }
  std::filesystem::remove_all(from, ec);
  if (ec) return asSentence(ec.message());
  return std::nullopt;
}

std::optional<std::string> createDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return asSentence(ec.message());
  if (!isDirectory(path)) return describeError(ENOTDIR);
  return std::nullopt;
}

}  // namespace kestro::FileOperations
