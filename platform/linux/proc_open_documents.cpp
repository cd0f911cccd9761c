/*
 * Finds the PDF files a process has open or was started with, by reading its folder under /proc.
 * Descriptor targets come first, then command-line arguments, and both pass through one filter
 * that normalizes the path, wants an existing regular file and drops repeats. Whatever cannot be
 * read there adds nothing, so the list may be empty.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/text/text.h"
#include "platform/open_documents.h"

namespace kestro::platform {

namespace {

namespace fs = std::filesystem;

bool isPdfFile(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  if (!text::endsWith(text::asciiLower(path), ".pdf")) return false;
  struct stat info {};
  // stat() follows symbolic links, so a link to a regular file passes, while a folder named
  // "x.pdf" does not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// "file:///a%20b.pdf" -> "/a b.pdf"; other texts unchanged.
std::string pathOfArgument(const std::string& argument) {
  if (!text::startsWith(text::asciiLower(argument), "file://")) return argument;
  std::string rest = argument.substr(7);
  if (!rest.empty() && rest.front() != '/') {
    // "file://localhost/…": the host part goes.
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return {};
    rest = rest.substr(slash);
  }
  std::string decoded;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // Only a % with two hex digits after it is decoded: "%20" gives byte 32, a space. A cut-off
    // "%2" or a "%zz" stays as written.
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      decoded += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += rest[i];
    }
  }
  return decoded;
}

class ProcOpenDocuments final : public OpenDocuments {
 public:
  std::vector<std::string> pdfFiles(std::int64_t pid) override {
    if (pid <= 0) return {};
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    std::vector<std::string> found;
    std::set<std::string> seen;
    auto keep = [&](std::string path) {
      // Normalized before the set is asked, so two spellings of one path count once.
      path = text::standardizedPath(path);
      if (isPdfFile(path) && seen.insert(path).second) found.push_back(std::move(path));
    };

    // Open files, the highest descriptor (usually the latest opened) first.
    std::vector<std::pair<long, std::string>> open;
    std::error_code error;
    for (fs::directory_iterator it(proc / "fd", error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      char* stop = nullptr;
      const long fd = std::strtol(name.c_str(), &stop, 10);
      if (stop == name.c_str() || *stop != '\0') continue;
      // Kept apart from error, which ends the loop: a descriptor closed in the meantime is merely
      // skipped.
      std::error_code linkError;
      const fs::path target = fs::read_symlink(it->path(), linkError);
      if (!linkError) open.emplace_back(fd, target.string());
    }
    std::sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [fd, target] : open) keep(std::move(target));

    // The command line, relative paths from the process's working folder.
    std::ifstream cmdline(proc / "cmdline", std::ios::binary);
    std::stringstream all;
    all << cmdline.rdbuf();
    const std::vector<std::string> arguments = text::split(all.str(), '\0');
    std::error_code cwdError;
    const fs::path cwd = fs::read_symlink(proc / "cwd", cwdError);
    // The arguments are separated by zero bytes, and the first is the program itself. Options such
    // as "-v" are tried as paths too and fall out in isPdfFile().
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      std::string path = pathOfArgument(arguments[i]);
      if (path.empty()) continue;
      if (path.front() != '/') {
        // Without the working folder a relative path cannot be placed; absolute ones are still
        // tried.
        if (cwdError) continue;
        path = (cwd / path).string();
      }
      keep(std::move(path));
    }
    return found;
  }
};

}  // namespace

std::unique_ptr<OpenDocuments> makeSystemOpenDocuments() { return std::make_unique<ProcOpenDocuments>(); }

}  // namespace kestro::platform
