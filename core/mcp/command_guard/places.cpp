// The places that hold the entry's own text: the process's own files under /proc and /dev, /sys,
// Kestro's own folders and the files entries are imported from.
#include <algorithm>
#include <set>

#include "core/mcp/command_guard/folders.h"
#include "core/text/text.h"

namespace kestro::command_guard {

namespace {

// The paths a text may name: itself, what follows its first "/" ("-f/proc/self/environ"), and
// what follows each separator an option's value or a list of paths is written after
// ("--env-file=x", "/usr/bin:/dev/fd/3", "@/proc/self/cmdline").
std::vector<std::string_view> pathsIn(std::string_view text) {
  std::vector<std::string_view> paths{text};
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos && slash != 0) paths.push_back(text.substr(slash));
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (std::string_view("=:,;@ \t'\"").find(text[i]) != std::string_view::npos) paths.push_back(text.substr(i + 1));
  }
  return paths;
}

bool reaches(std::string_view text, const std::string& folder, const FileView& view,
             const std::function<bool(std::string_view)>& inPlace) {
  for (std::string_view path : pathsIn(text)) {
    if (path.empty()) continue;
    const bool absolute = path.front() == '/';
    std::string located = absolute || folder.empty() ? std::string(path) : folder + "/" + std::string(path);
    if (inPlace(located)) return true;
    if (!view.realPath) continue;
    const std::string real = view.realPath(located);
    if (real.empty() || !inPlace(real)) continue;
    // A bare word leads there only through a link of its own: "dev" given while the working
    // folder is "/" is a word ("--mode dev"), not a way into /dev.
    if (located.find('/') != std::string::npos) return true;
    const std::string here = view.realPath(".");
    if (real != text::standardizedPath(here + "/" + located)) return true;
  }
  return false;
}

// The places as written and where they resolve.
std::vector<std::string> placesOf(const std::vector<std::string>& written, const FileView& view) {
  std::vector<std::string> places;
  for (const std::string& place : written) {
    if (place.empty() || place.front() != '/') continue;
    places.push_back(text::standardizedPath(place));
    if (view.realPath) {
      const std::string real = view.realPath(place);
      if (!real.empty()) places.push_back(real);
    }
  }
  return places;
}

bool reachesAny(std::string_view text, const std::string& folder, const FileView& view,
                const std::vector<std::string>& written) {
  if (written.empty()) return false;
  const std::vector<std::string> places = placesOf(written, view);
  return reaches(text, folder, view, [&](std::string_view path) {
    if (!text::startsWith(path, "/")) return false;
    const std::string standardized = text::standardizedPath(path);
    return std::any_of(places.begin(), places.end(), [&](const std::string& place) { return under(standardized, place); });
  });
}

// A path that is one of the places, lies in one, or holds one, as written or where it resolves.
bool holdsAny(const std::string& path, const FileView& view, const std::vector<std::string>& written) {
  const std::vector<std::string> places = placesOf(written, view);
  std::vector<std::string> paths{text::standardizedPath(path)};
  if (view.realPath) {
    const std::string real = view.realPath(path);
    if (!real.empty()) paths.push_back(real);
  }
  for (const std::string& p : paths)
    for (const std::string& place : places)
      if (under(p, place) || under(place, p)) return true;
  return false;
}

}  // namespace

bool inSystemPlace(std::string_view path) {
  if (!text::startsWith(path, "/")) return false;
  const std::string standardized = text::standardizedPath(path);
  static const std::set<std::string, std::less<>> outputs{"/dev/fd/1",         "/dev/fd/2",
                                                          "/proc/self/fd/1",   "/proc/self/fd/2",
                                                          "/proc/thread-self/fd/1", "/proc/thread-self/fd/2"};
  if (outputs.count(standardized) != 0) return false;
  return under(standardized, "/proc") || under(standardized, "/sys") || under(standardized, "/dev/fd") ||
         under(standardized, "/dev/stdin") || standardized == "/dev";
}

bool reachesSystemPlace(std::string_view text, const std::string& folder, const FileView& view) {
  return reaches(text, folder, view, inSystemPlace);
}

bool reachesOwnPlace(std::string_view text, const std::string& folder, const FileView& view) {
  return reachesAny(text, folder, view, view.ownFolders);
}

bool reachesImportFile(std::string_view text, const std::string& folder, const FileView& view) {
  return reachesAny(text, folder, view, view.importFiles);
}

bool holdsOwnPlace(const std::string& path, const FileView& view) { return holdsAny(path, view, view.ownFolders); }

bool holdsImportFile(const std::string& path, const FileView& view) { return holdsAny(path, view, view.importFiles); }

}  // namespace kestro::command_guard
