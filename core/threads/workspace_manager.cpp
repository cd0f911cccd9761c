#include "core/threads/workspace_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "core/shell/support_folder.h"
#include "core/text/text.h"
#include "core/tools/clipped_file.h"
#include "core/tools/tool_output_budget.h"
#include "core/tools/workspace_policy.h"

namespace kestro::WorkspaceManager {

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string systemText(int error) { return std::strerror(error); }

// `action` is "write" or "read": what was refused.
WorkspaceError symlinkRefusal(std::string_view component, std::string_view action) {
  return WorkspaceError::message("'" + std::string(component) + "' is a symlink \u2014 refusing to " + std::string(action) +
                                 " through it.");
}

bool isSymlinkAt(int dir, const std::string& name) {
  struct stat info {};
  return ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

Fd openDirectoryAt(int dir, const char* name) {
  int fd = -1;
  do {
    fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return Fd(fd);
}

// The relative components of a resolved path below the project.
std::vector<std::string> componentsBelow(const std::string& resolved, const std::string& project) {
  if (resolved.size() <= project.size()) return {};
  return text::split(std::string_view(resolved).substr(project.size() + 1), '/');
}

std::string standardized(const std::filesystem::path& project) { return text::standardizedPath(project.string()); }

// Opens the project folder, refusing a link in its place (for `action`, "write" or "read").
Result<Fd> openProject(const std::filesystem::path& project, std::string_view action) {
  Fd fd = openDirectoryAt(AT_FDCWD, project.c_str());
  if (fd.valid()) return fd;
  const int error = errno;
  if (error == ELOOP || (error == ENOTDIR && isSymlinkAt(AT_FDCWD, project.string())))
    return symlinkRefusal(project.filename().string(), action);
  return WorkspaceError::message("Couldn't open the project folder: " + systemText(error) + ".");
}

// --- Reading a file in one pass -------------------------------------------------------------------

Result<std::string> readFile(int fd, std::string_view shownPath, std::int64_t limit) {
  const ToolOutputBudget::ClippedFile clipped = ToolOutputBudget::clipFile(fd, limit);
  switch (clipped.status) {
    case ToolOutputBudget::ClippedFile::Status::unreadable:
      return WorkspaceError::message("Couldn't read '" + std::string(shownPath) + "'.");
    case ToolOutputBudget::ClippedFile::Status::notUtf8:
      return "(binary file, " + std::to_string(clipped.bytes) + " bytes \u2014 not shown)";
    case ToolOutputBudget::ClippedFile::Status::text: break;
  }
  return clipped.text;
}

// --- Listing --------------------------------------------------------------------------------------

struct Listing {
  std::vector<std::string> lines;
  bool capped = false;
};

void listInto(int dir, const std::string& prefix, Listing& listing) {
  const int copy = ::dup(dir);
  if (copy < 0) return;
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return;
  }
  while (!listing.capped) {
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    if (listing.lines.size() >= maxListingEntries) {
      listing.capped = true;
      break;
    }
    struct stat info {};
    const bool known = ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    const std::string relative = prefix + name;
    if (known && S_ISDIR(info.st_mode)) {
      listing.lines.push_back(relative + "/");
      Fd child = openDirectoryAt(dir, name.c_str());
      if (child.valid()) listInto(child.get(), relative + "/", listing);
    } else {
      listing.lines.push_back(relative + " (" + std::to_string(known ? info.st_size : 0) + " bytes)");
    }
  }
  ::closedir(stream);
}

std::string listingText(int dir, const std::string& prefix) {
  Listing listing;
  listInto(dir, prefix, listing);
  if (listing.lines.empty()) return "(empty project)";
  std::string out = text::join(listing.lines, "\n");
  if (listing.capped) out += "\n\u2026 (listing capped at " + std::to_string(maxListingEntries) + " entries)";
  return out;
}

}  // namespace

std::string WorkspaceError::description() const {
  switch (kind) {
    case Kind::badProject:
      return "'" + value + "' isn't a usable project name \u2014 use a short name with letters, numbers, dashes.";
    case Kind::pathEscapesProject:
      return "'" + value +
             "' resolves outside the project folder. Use a relative path inside the project (e.g. 'index.html' or "
             "'src/app.js').";
    case Kind::notFound: return "No file at '" + value + "' in this project.";
    case Kind::message: return value;
  }
  return value;
}

std::filesystem::path projectsRoot() { return supportFolder() / projectsFolderName; }

Result<std::filesystem::path> projectDirectory(std::string_view name, const std::filesystem::path& root) {
  const std::optional<std::string> slug = WorkspacePolicy::projectSlug(name);
  if (!slug) return WorkspaceError::badProject(std::string(name));
  std::filesystem::path folder = root / *slug;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return WorkspaceError::message("Couldn't create the project folder: " + error.message() + ".");
  return folder;
}

Result<std::filesystem::path> projectDirectory(std::string_view name) { return projectDirectory(name, projectsRoot()); }

Result<std::filesystem::path> write(std::string_view content, std::string_view relativePath,
                                    const std::filesystem::path& project) {
  const std::string root = standardized(project);
  const std::optional<std::string> resolved = WorkspacePolicy::resolveJailed(relativePath, root);
  if (!resolved) return WorkspaceError::pathEscapesProject(std::string(relativePath));
  if (*resolved == root) return WorkspaceError::message("Pass a file path, not the project folder itself.");
  const std::vector<std::string> parts = componentsBelow(*resolved, root);
  const std::string shown = text::join(parts, "/");
  auto failed = [&](int error) {
    return WorkspaceError::message("Couldn't write '" + shown + "': " + systemText(error) + ".");
  };

  Result<Fd> opened = openProject(root, "write");
  if (!opened) return opened.error();
  Fd dir = std::move(opened).value();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    Fd next = openDirectoryAt(dir.get(), name);
    if (!next.valid() && errno == ENOENT) {
      if (::mkdirat(dir.get(), name, 0755) != 0 && errno != EEXIST) return failed(errno);
      next = openDirectoryAt(dir.get(), name);
    }
    if (!next.valid()) {
      const int error = errno;
      if (error == ELOOP || isSymlinkAt(dir.get(), parts[i])) return symlinkRefusal(parts[i], "write");
      return failed(error);
    }
    dir = std::move(next);
  }

  // Written beside the target and renamed over it: a link in the target's place is replaced.
  const std::string& name = parts.back();
  std::mt19937_64 random(std::random_device{}());
  std::string temporary;
  Fd file;
  for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
    temporary = "." + name.substr(0, 200) + ".kestro-" + std::to_string(random() % 1000000000ULL);
    file = Fd(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid() && errno != EEXIST) return failed(errno);
  }
  if (!file.valid()) return failed(EEXIST);
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(file.get(), content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::unlinkat(dir.get(), temporary.c_str(), 0);
      return failed(error);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(file.get()) != 0 || ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return failed(error);
  }
  return std::filesystem::path(*resolved);
}

Result<std::string> read(std::string_view relativePath, const std::filesystem::path& project, std::int64_t limit) {
  const std::string root = standardized(project);
  const std::optional<std::string> resolved = WorkspacePolicy::resolveJailed(relativePath, root);
  const std::string asPassed(relativePath);
  if (!resolved) return WorkspaceError::pathEscapesProject(asPassed);
  struct stat target {};
  if (::stat(resolved->c_str(), &target) != 0) return WorkspaceError::notFound(asPassed);

  Result<Fd> opened = openProject(root, "read");
  if (!opened) return opened.error();
  Fd dir = std::move(opened).value();
  const std::vector<std::string> parts = componentsBelow(*resolved, root);
  if (parts.empty()) return ToolOutputBudget::clip(listingText(dir.get(), ""), limit);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next = openDirectoryAt(dir.get(), parts[i].c_str());
    if (!next.valid()) {
      if (errno == ELOOP || isSymlinkAt(dir.get(), parts[i])) return symlinkRefusal(parts[i], "read");
      return WorkspaceError::notFound(asPassed);
    }
    dir = std::move(next);
  }
  const std::string& name = parts.back();
  struct stat info {};
  if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return WorkspaceError::notFound(asPassed);
  if (S_ISLNK(info.st_mode)) return symlinkRefusal(asPassed, "read");
  if (S_ISDIR(info.st_mode)) {
    Fd folder = openDirectoryAt(dir.get(), name.c_str());
    if (!folder.valid()) return WorkspaceError::message("Couldn't list '" + name + "'.");
    return ToolOutputBudget::clip(listingText(folder.get(), text::join(parts, "/") + "/"), limit);
  }
  Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return WorkspaceError::message("Couldn't read '" + asPassed + "'.");
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return WorkspaceError::message("Couldn't read '" + asPassed + "'.");
  return readFile(file.get(), asPassed, limit);
}

}  // namespace kestro::WorkspaceManager
