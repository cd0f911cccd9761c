#include "core/mcp/command_guard/folders.h"

#include <algorithm>

#include "core/text/text.h"

namespace kestro::command_guard {

namespace {

// The distribution's program folders: what is there is the distribution's, whatever it is.
constexpr std::string_view kDistributionPrograms[] = {"/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/games"};
// The distribution's library folders: a program whose real file is there is the distribution's
// (the JDK's tools, git-core, the dynamic loader, Chromium's own folder).
constexpr std::string_view kDistributionLibraries[] = {"/usr/lib/",  "/usr/lib32/", "/usr/lib64/", "/usr/libx32/",
                                                       "/usr/libexec/", "/usr/share/", "/lib/",     "/lib32/",
                                                       "/lib64/",     "/libx32/"};
// Where the system, its interpreters and their package managers keep modules and tools: the
// distribution's library folders and their /usr/local and Homebrew counterparts.
constexpr std::string_view kLibraries[] = {
    "/usr/lib/",         "/usr/lib32/",        "/usr/lib64/",        "/usr/libx32/",          "/usr/libexec/",
    "/usr/share/",       "/usr/local/lib/",    "/usr/local/lib64/",  "/usr/local/libexec/",   "/usr/local/share/",
    "/lib/",             "/lib32/",            "/lib64/",            "/libx32/",              "/opt/homebrew/lib/",
    "/opt/homebrew/share/", "/opt/homebrew/libexec/", "/opt/homebrew/Cellar/", "/opt/homebrew/opt/"};

// Where a user's own programs live on Linux, below the home: the folders installers put them in
// (pip's and uv's, the user's own, cargo's, go's, bun's, deno's), then the version managers'
// ("*": a folder of any name) and Homebrew's in the home.
constexpr std::string_view kUsersPrograms[] = {".local/bin", "bin", ".cargo/bin", "go/bin", ".bun/bin", ".deno/bin"};
constexpr std::string_view kVersionManagers[] = {
    ".nvm/versions/node/*/bin",                                                  // nvm
    ".local/share/nvm/*/bin",                                                    // nvm.fish
    ".local/share/fnm/node-versions/*/installation/bin", ".fnm/node-versions/*/installation/bin",
    ".local/state/fnm_multishells/*/bin",                                        // fnm
    ".volta/bin", ".volta/tools/image/node/*/bin",                               // volta
    ".asdf/shims", ".asdf/installs/*/*/bin",                                     // asdf
    ".local/share/mise/shims", ".local/share/mise/installs/*/*/bin",             // mise
    ".pyenv/shims", ".pyenv/versions/*/bin",                                     // pyenv
    ".linuxbrew/bin", ".linuxbrew/sbin"};                                        // Homebrew in the home
// Homebrew on Linux for every user.
constexpr std::string_view kSharedUsersPrograms[] = {"/home/linuxbrew/.linuxbrew/bin", "/home/linuxbrew/.linuxbrew/sbin"};

// Folders whose files come from elsewhere: the shared temporary folders, and by name anywhere.
constexpr std::string_view kTemporaryFolders[] = {"/tmp", "/var/tmp", "/dev/shm", "/run", "/var/run"};
constexpr std::string_view kTemporaryNames[] = {"tmp", "temp", ".tmp", "downloads"};

// Folders of the system's, which hold nothing of a user's own to hand a runner.
constexpr std::string_view kSystemFolders[] = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc",
                                               "/boot", "/proc", "/sys", "/dev", "/run", "/var", "/root"};

template <std::size_t N>
bool underAny(std::string_view path, const std::string_view (&folders)[N]) {
  return std::any_of(std::begin(folders), std::end(folders), [&](std::string_view f) { return under(path, f); });
}

template <std::size_t N>
bool beginsWithAny(std::string_view path, const std::string_view (&prefixes)[N]) {
  return std::any_of(std::begin(prefixes), std::end(prefixes), [&](std::string_view p) { return text::startsWith(path, p); });
}

std::string withoutTrailingSlash(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// An absolute path written without "." or ".." parts, or "//".
bool plainAbsolute(std::string_view path) { return text::startsWith(path, "/") && text::standardizedPath(path) == path; }

// The home as a folder the user's places are below: absolute, and not "/" itself.
std::string homeOf(const FileView& view) {
  const std::string home = withoutTrailingSlash(view.home);
  return plainAbsolute(home) && home != "/" ? home : std::string();
}

// `relative` is written as `pattern`, where "*" is one folder of any name.
bool matchesPattern(std::string_view relative, std::string_view pattern) {
  const std::vector<std::string> parts = text::split(relative, '/', true);
  const std::vector<std::string> wanted = text::split(pattern, '/', true);
  if (parts.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (wanted[i] != "*" ? parts[i] != wanted[i] : (parts[i].empty() || parts[i] == "..")) return false;
  return true;
}

bool isPrivate(std::string_view folder, const FileView& view) {
  return view.privateFolder && view.privateFolder(std::string(folder));
}

// A virtual environment's program folder: "bin" beside the environment's pyvenv.cfg.
bool virtualEnvironmentBin(const std::string& folder, const FileView& view) {
  if (!text::endsWith(folder, "/bin") || !view.identity) return false;
  const std::string environment = folder.substr(0, folder.size() - 4);
  return !environment.empty() && view.identity(environment + "/pyvenv.cfg").has_value();
}

}  // namespace

bool under(std::string_view path, std::string_view folder) {
  return path == folder || (text::startsWith(path, folder) && path.size() > folder.size() &&
                            (path[folder.size()] == '/' || folder == "/"));
}

std::string asFolder(std::string_view path) {
  std::string folder(path);
  if (!text::endsWith(folder, "/")) folder += '/';
  return folder;
}

std::string locatedIn(const std::string& path, const std::string& folder) {
  if (folder.empty() || text::startsWith(path, "/")) return path;
  return folder + "/" + path;
}

bool underSystemRoot(std::string_view path) {
  const std::string plain = withoutTrailingSlash(path);
  if (!plainAbsolute(plain)) return false;
  const std::string folder = plain + "/";
  return std::any_of(MCPCommandValidator::systemRoots().begin(), MCPCommandValidator::systemRoots().end(),
                     [&](const std::string& root) { return text::startsWith(folder, root); });
}

bool inLibraryFolder(std::string_view path) { return beginsWithAny(path, kLibraries); }

bool inDistributionProgramFolder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view folder = path.substr(0, slash);
  return std::find(std::begin(kDistributionPrograms), std::end(kDistributionPrograms), folder) !=
         std::end(kDistributionPrograms);
}

bool distributionProgram(const std::string& program, const FileView& view) {
  const auto inProgramFolder = inDistributionProgramFolder;
  const std::string written = text::standardizedPath(program);
  const std::string real = view.realPath ? view.realPath(program) : std::string();
  if (!real.empty() && real.find("/node_modules/") != std::string::npos) return false;
  return inProgramFolder(written) || inProgramFolder(real) || beginsWithAny(real, kDistributionLibraries);
}

bool temporaryOrDownload(std::string_view path, std::string_view home) {
  const std::string plain = withoutTrailingSlash(path);
  const std::string homeFolder = withoutTrailingSlash(home);
  const bool inHome = plainAbsolute(homeFolder) && homeFolder != "/" && under(plain, homeFolder);
  if (!inHome && underAny(plain, kTemporaryFolders)) return true;
  const std::string_view below = inHome ? std::string_view(plain).substr(homeFolder.size()) : std::string_view(plain);
  for (const std::string& part : text::split(below, '/', true)) {
    const std::string lowered = text::asciiLower(part);
    if (std::find(std::begin(kTemporaryNames), std::end(kTemporaryNames), lowered) != std::end(kTemporaryNames))
      return true;
  }
  return false;
}

bool privatePlace(std::string_view folder, const FileView& view) {
  const std::string plain = withoutTrailingSlash(folder);
  if (!plainAbsolute(plain) || temporaryOrDownload(plain, homeOf(view))) return false;
  if (under(plain, "/proc") || under(plain, "/dev") || under(plain, "/sys")) return false;
  return isPrivate(plain, view);
}

bool usersProgramPlace(std::string_view folder, const FileView& view) {
  const std::string plain = withoutTrailingSlash(folder);
  if (!privatePlace(plain, view)) return false;
  if (std::find(std::begin(kSharedUsersPrograms), std::end(kSharedUsersPrograms), plain) != std::end(kSharedUsersPrograms))
    return true;
  // /opt/<vendor>/...: what is installed below /opt is the user's.
  if (under(plain, "/opt") && plain.size() > 5) return true;
  if (virtualEnvironmentBin(plain, view)) return true;
  const std::string home = homeOf(view);
  if (home.empty() || !under(plain, home) || plain == home) return false;
  const std::string_view relative = std::string_view(plain).substr(home.size() + 1);
  if (std::find(std::begin(kUsersPrograms), std::end(kUsersPrograms), relative) != std::end(kUsersPrograms)) return true;
  if (std::any_of(std::begin(kVersionManagers), std::end(kVersionManagers),
                  [&](std::string_view pattern) { return matchesPattern(relative, pattern); }))
    return true;
  // A program the user built in a folder of their own: none of the folders on the way is hidden
  // (where other programs keep their caches, settings and downloads, Kestro's own among them).
  const std::vector<std::string> parts = text::split(relative, '/', true);
  return std::none_of(parts.begin(), parts.end(), [](const std::string& part) { return text::startsWith(part, "."); });
}

bool usersFolder(const std::string& path, const FileView& view) {
  std::string located = path;
  if (!text::startsWith(located, "/")) {
    const std::string here = view.realPath ? view.realPath(".") : std::string();
    if (here.empty()) return false;
    located = here + "/" + located;
  }
  located = withoutTrailingSlash(text::standardizedPath(located));
  if (underAny(located, kSystemFolders) || located == "/" || holdsOwnPlace(located, view) ||
      holdsImportFile(located, view))
    return false;
  const std::size_t slash = located.rfind('/');
  const std::string folder = slash == 0 ? "/" : located.substr(0, slash);
  return privatePlace(located, view) || (privatePlace(folder, view) && !temporaryOrDownload(located, homeOf(view)));
}

bool namesOnlySystemPlaces(std::string_view value, bool bareNamesAreSystem) {
  if (value.empty()) return true;
  std::string separated(value);
  for (char& c : separated)
    if (c == ';' || c == ',' || c == ' ' || c == '\t') c = ':';
  for (const std::string& place : text::split(separated, ':', true)) {
    if (bareNamesAreSystem && !place.empty() && place.find('/') == std::string::npos) continue;
    if (!(underSystemRoot(place) || (plainAbsolute(place) && inLibraryFolder(asFolder(place))))) return false;
  }
  return true;
}

bool namesProgramOutsidePlaces(std::string_view value, const FileView& view) {
  if (value.find('/') == std::string_view::npos || underSystemRoot(value)) return false;
  const std::size_t slash = value.rfind('/');
  return !(plainAbsolute(value) && usersProgramPlace(value.substr(0, slash), view));
}

}  // namespace kestro::command_guard
