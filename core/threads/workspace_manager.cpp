#include "core/threads/workspace_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "core/shell/support_folder.h"
#include "core/text/text.h"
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

WorkspaceError symlinkRefusal(std::string_view component) {
  return WorkspaceError::message("'" + std::string(component) + "' is a symlink \u2014 refusing to write through it.");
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

// Opens the project folder, refusing a link in its place.
Result<Fd> openProject(const std::filesystem::path& project) {
  Fd fd = openDirectoryAt(AT_FDCWD, project.c_str());
  if (fd.valid()) return fd;
  const int error = errno;
  if (error == ELOOP || (error == ENOTDIR && isSymlinkAt(AT_FDCWD, project.string())))
    return symlinkRefusal(project.filename().string());
  return WorkspaceError::message("Couldn't open the project folder: " + systemText(error) + ".");
}

// --- Reading a file in one pass -------------------------------------------------------------------

// Where a block may be cut so that the characters of its pieces add up to the whole's: after a
// line feed, or between two printable ASCII characters (no cluster rule joins those); otherwise
// before the block's last character (whether a cluster boundary lies somewhere depends only on
// what comes before it and the one character after it, so text that follows cannot move it).
std::size_t safeCut(std::string_view block) {
  const std::size_t newline = block.rfind('\n');
  if (newline != std::string_view::npos) return newline + 1;
  for (std::size_t i = block.size() - 1; i > 0; --i) {
    const auto a = static_cast<unsigned char>(block[i - 1]);
    const auto b = static_cast<unsigned char>(block[i]);
    if (a >= 0x20 && a < 0x7F && b >= 0x20 && b < 0x7F) return i;
  }
  // The last code point may still be incomplete: cut within what comes before it.
  std::size_t last = block.size();
  while (last > 0 && (static_cast<unsigned char>(block[last - 1]) & 0xC0) == 0x80) --last;
  if (last > 0) --last;
  const std::string_view complete = block.substr(0, last);
  if (!text::isValidUtf8(complete)) return last;
  return last - text::suffix(complete, 1).size();
}

class ClippedText {
 public:
  explicit ClippedText(std::int64_t limit)
      : limit_(static_cast<std::size_t>(limit)), tailLimit_(limit_ - (4 * limit_) / 5) {}

  // One piece cut at a safe place. False once the bytes are not UTF-8.
  bool add(std::string_view piece) {
    if (piece.empty()) return true;
    if (!text::isValidUtf8(piece)) return false;
    const std::size_t count = text::characterCount(piece);
    total_ += count;
    if (firstCount_ < limit_) {
      const std::size_t take = std::min(count, limit_ - firstCount_);
      first_ += take == count ? std::string(piece) : text::prefix(piece, take);
      firstCount_ += take;
    }
    tail_.push_back({std::string(piece), count});
    tailCount_ += count;
    while (tail_.size() > 1 && tailCount_ - tail_.front().count >= tailLimit_) {
      tailCount_ -= tail_.front().count;
      tail_.pop_front();
    }
    return true;
  }

  std::string result() const {
    if (total_ <= limit_) return first_;
    std::string tail;
    for (const Piece& piece : tail_) tail += piece.text;
    std::string out = text::prefix(first_, (4 * limit_) / 5);
    out += "\n\u2026[truncated " + std::to_string(total_ - limit_) + " of " + std::to_string(total_) +
           " characters]\u2026\n";
    out += text::suffix(tail, tailLimit_);
    return out;
  }

 private:
  struct Piece {
    std::string text;
    std::size_t count;
  };
  std::size_t limit_;
  std::size_t tailLimit_;
  std::size_t total_ = 0;
  std::string first_;
  std::size_t firstCount_ = 0;
  std::deque<Piece> tail_;
  std::size_t tailCount_ = 0;
};

Result<std::string> readFile(int fd, std::string_view shownPath, std::int64_t limit) {
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> buffer(kBlock);
  std::string carry;
  std::uint64_t bytes = 0;
  ClippedText clipped(limit < 1 ? std::numeric_limits<std::int64_t>::max() / 8 : limit);
  bool utf8 = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return WorkspaceError::message("Couldn't read '" + std::string(shownPath) + "'.");
    if (n == 0) break;
    bytes += static_cast<std::uint64_t>(n);
    if (!utf8) continue;
    carry.append(buffer.data(), static_cast<std::size_t>(n));
    const std::size_t cut = safeCut(carry);
    if (!clipped.add(std::string_view(carry).substr(0, cut))) utf8 = false;
    carry.erase(0, cut);
  }
  if (utf8 && !clipped.add(carry)) utf8 = false;
  if (!utf8) return "(binary file, " + std::to_string(bytes) + " bytes \u2014 not shown)";
  return clipped.result();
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

std::filesystem::path projectsRoot() { return supportFolder() / "Projects"; }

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

  Result<Fd> opened = openProject(root);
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
      if (error == ELOOP || isSymlinkAt(dir.get(), parts[i])) return symlinkRefusal(parts[i]);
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

  Result<Fd> opened = openProject(root);
  if (!opened) return opened.error();
  Fd dir = std::move(opened).value();
  const std::vector<std::string> parts = componentsBelow(*resolved, root);
  if (parts.empty()) return ToolOutputBudget::clip(listingText(dir.get(), ""), limit);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next = openDirectoryAt(dir.get(), parts[i].c_str());
    if (!next.valid()) {
      if (errno == ELOOP || isSymlinkAt(dir.get(), parts[i])) return symlinkRefusal(parts[i]);
      return WorkspaceError::notFound(asPassed);
    }
    dir = std::move(next);
  }
  const std::string& name = parts.back();
  struct stat info {};
  if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return WorkspaceError::notFound(asPassed);
  if (S_ISLNK(info.st_mode))
    return WorkspaceError::message("'" + asPassed + "' is a symlink \u2014 refusing to read through it.");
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
