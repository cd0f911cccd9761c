/*
 * Answers where a path leads in two ways: by text alone, which needs no disk and ignores links,
 * and by walking the components on disk and following links. The screenshot check combines the
 * text kind with link and existence tests handed in by the caller, so it can run without a real
 * disk. The rest deals with text rather than places: control characters, app names and clipboard
 * length. No state is kept, and what is learned from the disk may change after a function returns.
 */
#include "core/tools/path_safety.h"

#include <cstdio>
#include <deque>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/text/text.h"

namespace kestro::PathSafety {
namespace {

namespace stdfs = std::filesystem;

// Linux gives up on a path after 40 links; so does this.
constexpr int kMaxSymlinks = 40;

// The folder that contains a path, by text alone ("/a/b/" -> "/a", "/a" -> "/", "a" -> "").
std::string lastComponentRemoved(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string withTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Compares with a slash at the end of both, so "/home/ann2" is not inside "/home/ann" while the
// home itself is. Purely textual: callers have to remove ".." parts first.
bool absoluteInside(const std::string& path, const std::string& home) {
  if (path.empty() || home.empty() || path.front() != '/' || home.front() != '/') return false;
  return text::startsWith(path + "/", withTrailingSlash(home));
}

}  // namespace

std::string message(ScreenshotPathRejection rejection, std::string_view path) {
  switch (rejection) {
    case ScreenshotPathRejection::notUnderHome:
      return "take_screenshot won't write outside your home directory.";
    case ScreenshotPathRejection::existsAtPath:
      return "take_screenshot won't overwrite an existing file: " + std::string(path) + ".";
    case ScreenshotPathRejection::notPNGExtension:
      return "take_screenshot 'path' must end in .png.";
    case ScreenshotPathRejection::symlinkAtPath:
      return "take_screenshot won't follow symlinks under " + std::string(path) + ".";
  }
  return {};
}

// Only a lone "~" or a leading "~/" is replaced; "~bob/x" comes back unchanged.
std::string expandTilde(std::string_view path, std::string_view homeDirectory) {
  if (path == "~") return std::string(homeDirectory);
  if (text::startsWith(path, "~/")) {
    std::string home(homeDirectory);
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home + std::string(path.substr(1));
  }
  return std::string(path);
}

bool isInsideHome(std::string_view path, std::string_view homeDirectory) {
  return absoluteInside(text::standardizedPath(expandTilde(path, homeDirectory)),
                        text::standardizedPath(homeDirectory));
}

// Walks the components from the root and keeps `resolved` free of links. With "Linked" pointing to
// "Documents", "~/Linked/a.png" first reaches the home, then takes "Documents" from the link, and
// ends at "Documents/a.png" there. A missing file still has a result; nothing comes back for a
// relative path, a component that can't be examined or too many links.
std::optional<std::string> resolvedPath(std::string_view path, std::string_view homeDirectory) {
  const std::string expanded = expandTilde(path, homeDirectory);
  if (expanded.empty() || expanded.front() != '/') return std::nullopt;

  std::deque<std::string> pending;
  for (auto& part : text::split(expanded, '/')) pending.push_back(std::move(part));
  std::string resolved = "/";
  bool missing = false;  // once a component is missing, nothing below it can exist
  int linksFollowed = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // `resolved` holds no links, so its textual parent is its real parent.
      resolved = lastComponentRemoved(resolved);
      if (resolved.empty()) resolved = "/";
      // Climbing may leave the missing part, so the disk is asked again: in "/a/new/../b", "b" can
      // exist or be a link though "new" does not exist.
      missing = false;
      continue;
    }
    const std::string candidate = resolved == "/" ? "/" + part : resolved + "/" + part;
    if (missing) {
      resolved = candidate;
      continue;
    }
    std::error_code ec;
    const stdfs::file_status status = stdfs::symlink_status(candidate, ec);
    // Tested before the error code, which may also be set for a missing entry.
    if (status.type() == stdfs::file_type::not_found) {
      missing = true;
      resolved = candidate;
      continue;
    }
    if (ec || status.type() == stdfs::file_type::none) return std::nullopt;
    if (status.type() != stdfs::file_type::symlink) {
      resolved = candidate;
      continue;
    }
    // The 40th link is still followed and the 41st ends the walk, which also stops links that
    // point at each other.
    if (++linksFollowed > kMaxSymlinks) return std::nullopt;
    const stdfs::path target = stdfs::read_symlink(candidate, ec);
    if (ec) return std::nullopt;
    const std::string targetText = target.string();
    // A relative target goes on from the folder that holds the link, which is what `resolved`
    // still names.
    if (!targetText.empty() && targetText.front() == '/') resolved = "/";
    const std::vector<std::string> targetParts = text::split(targetText, '/');
    // The target's parts go in front of the rest, so links inside the target are resolved before
    // the remaining path.
    pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
  }
  return resolved;
}

// The home is resolved too, as it may itself lie behind a link, and a real path would not match
// its linked name. If either can't be resolved the answer is no.
bool isInsideHomeResolved(std::string_view path, std::string_view homeDirectory) {
  const std::optional<std::string> real = resolvedPath(path, homeDirectory);
  const std::optional<std::string> home = resolvedPath(homeDirectory, homeDirectory);
  return real && home && absoluteInside(*real, *home);
}

bool defaultIsSymlink(const std::string& path) {
  std::error_code ec;
  return stdfs::symlink_status(path, ec).type() == stdfs::file_type::symlink;
}

// Looks at the entry itself, so a link with a missing target counts as existing.
bool defaultFileExists(const std::string& path) {
  std::error_code ec;
  const stdfs::file_type type = stdfs::symlink_status(path, ec).type();
  return type != stdfs::file_type::not_found && type != stdfs::file_type::none;
}

std::optional<ScreenshotPathRejection> validateScreenshotDestination(std::string_view path,
                                                                     std::string_view homeDirectory,
                                                                     const PathTest& fileExists,
                                                                     const PathTest& isSymlink) {
  const std::string expanded = expandTilde(path, homeDirectory);
  if (!text::endsWith(text::lowercased(expanded), ".png")) {
    return ScreenshotPathRejection::notPNGExtension;
  }
  if (!isInsideHome(expanded, homeDirectory)) return ScreenshotPathRejection::notUnderHome;
  if (fileExists(expanded)) return ScreenshotPathRejection::existsAtPath;
  // Every folder between the home folder and the file, walked by text so that a ".." in the
  // path still has the link before it tested; then, when the path holds "." or ".." parts, the
  // folders of its standardised form too, since a link below a folder that does not exist yet
  // is out of the first walk's reach ("~/new/../Linked/a.png").
  const std::size_t homeLength = text::characterCount(text::standardizedPath(homeDirectory));
  // Tests each folder from the file's parent up to, but not including, the home. With the 9
  // characters of "/home/ann", "/home/ann/x/a.png" has "/home/ann/x" tested at 11 characters, and
  // the walk stops at the home.
  const auto linkOnTheWay = [&](const std::string& file) {
    std::string folder = lastComponentRemoved(file);
    while (text::characterCount(folder) > homeLength) {
      if (isSymlink(folder)) return true;
      std::string parent = lastComponentRemoved(folder);
      if (parent == folder) break;
      folder = std::move(parent);
    }
    return false;
  };
  if (linkOnTheWay(expanded)) return ScreenshotPathRejection::symlinkAtPath;
  const std::string standardized = text::standardizedPath(expanded);
  if (standardized != expanded && linkOnTheWay(standardized)) {
    return ScreenshotPathRejection::symlinkAtPath;
  }
  return std::nullopt;
}

bool holdsControlCharacter(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(path[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

std::string controlCharacterRefusal(std::string_view tool, std::string_view path) {
  std::string shown;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    unsigned code = byte;
    const bool c1 = byte == 0xC2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(path[i + 1]) <= 0x9F;
    if (c1) code = static_cast<unsigned char>(path[++i]);
    if (byte < 0x20 || byte == 0x7F || c1) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", code);
      shown += escaped;
    } else {
      shown += path[i];
    }
  }
  return std::string(tool) + " won't use a path that holds a control character: '" + shown + "'.";
}

bool isValidAppName(std::string_view name) {
  // Trimming first lets a name end in a line break. The length 4 below keeps the zero byte in the
  // forbidden set.
  const std::string trimmed = text::trimmed(name);
  return !trimmed.empty() &&
         trimmed.find_first_of(std::string_view("/\n\r\0", 4)) == std::string::npos;
}

std::string clampClipboardText(std::string_view input, std::size_t cap) {
  if (input.size() <= cap) return std::string(input);
  std::size_t cut = cap;
  while (cut > 0 && (static_cast<unsigned char>(input[cut]) & 0xC0) == 0x80) --cut;
  const std::string_view kept = input.substr(0, cut);
  if (text::isValidUtf8(kept)) return std::string(kept);
  return text::fromUtf32(text::toUtf32(kept));  // each bad sequence becomes U+FFFD
}

}  // namespace kestro::PathSafety
