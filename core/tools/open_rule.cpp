#include "core/tools/open_rule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/fs/open_without_links.h"
#include "core/text/text.h"
#include "core/tools/path_safety.h"
#include "core/tools/percent_encoding.h"
#include "core/tools/url_host.h"

namespace kestro::OpenRule {

namespace {

constexpr std::size_t kShownCharacters = 120;
// Enough for a desktop entry's comment lines before its group, and for the sniffers' magic.
constexpr std::size_t kHeadBytes = 4096;

// Handed to the desktop, these start a program or install one rather than show a document.
constexpr std::array<std::string_view, 2> kLauncherExtensions{"desktop", "kdelnk"};
constexpr std::array<std::string_view, 19> kProgramExtensions{
    "jar", "jnlp", "appimage", "exe",     "msi",        "com",         "bat", "cmd", "scr", "ps1",
    "vbs", "deb",  "rpm",      "snap",    "flatpak",    "flatpakref",  "flatpakrepo", "run", "bin"};
constexpr std::array<std::string_view, 15> kScriptExtensions{"sh",  "bash", "zsh", "ksh", "csh", "tcsh", "fish", "command",
                                                             "py",  "pyw",  "pl",  "rb",  "php", "lua",  "tcl"};

Verdict refused(std::string_view what, std::string_view why) {
  std::string shown = text::characterCount(what) > kShownCharacters ? text::prefix(what, kShownCharacters) + "\u2026"
                                                                    : std::string(what);
  return {std::nullopt, "Kestro didn't open " + shown + " \u2014 " + std::string(why) + "."};
}

// The extension of a file name, lower-cased, after trailing dots and spaces ("run.desktop. ").
std::string extensionOf(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return text::asciiLower(name.substr(dot + 1));
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view extension) {
  return std::find(list.begin(), list.end(), extension) != list.end();
}

enum class Content { document, script, program, launcher };

// "MZ", and at the offset its header names, "PE\0\0": not just any text that starts with "MZ".
bool isWindowsProgram(std::string_view head) {
  if (!text::startsWith(head, "MZ") || head.size() < 0x40) return false;
  std::size_t offset = 0;
  for (int i = 3; i >= 0; --i) offset = offset * 256 + static_cast<unsigned char>(head[0x3C + static_cast<std::size_t>(i)]);
  return offset + 4 <= head.size() && head.substr(offset, 4) == std::string_view("PE\0\0", 4);
}

// What the file's first bytes make of it: what the kernel runs ("#!", ELF), what a desktop
// takes for a program (a Windows executable) or for a desktop entry, whose sniffers look for its
// group at the start and whose parsers skip blank and comment lines before it.
Content contentOf(std::string_view head) {
  if (text::startsWith(head, "\xEF\xBB\xBF")) head.remove_prefix(3);
  if (text::startsWith(head, "#!")) return Content::script;
  if (text::startsWith(head, "\x7F" "ELF") || isWindowsProgram(head)) return Content::program;
  for (const std::string_view magic : {"[Desktop Action", "[KDE Desktop Entry]", "# Config File", "# KDE Config File"})
    if (text::startsWith(head, magic)) return Content::launcher;
  if (head.substr(0, 64).find("[Desktop Entry]") != std::string_view::npos) return Content::launcher;
  for (const std::string& raw : text::split(head, '\n')) {
    const std::string line = text::trimmed(raw);
    if (line.empty() || line.front() == '#') continue;
    if (text::startsWith(line, "[Desktop Entry]") || text::startsWith(line, "[KDE Desktop Entry]") ||
        text::startsWith(line, "[Desktop Action"))
      return Content::launcher;
    break;
  }
  return Content::document;
}

// The absolute path a "file:" address names (on this machine), if it names one.
std::optional<std::string> fileAddressPath(std::string_view address) {
  std::string_view rest = address.substr(5);  // after "file:"
  if (text::startsWith(rest, "//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string host = text::asciiLower(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!text::startsWith(rest, "/") || rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  return percentDecoded(rest);
}

Verdict judgeFile(const std::string& path, const PrivateFiles::Places& places) {
  if (PathSafety::holdsControlCharacter(path)) return refused("that path", "it holds a control character");
  const std::string standardized = text::standardizedPath(path);
  const std::size_t slash = standardized.rfind('/');
  const std::string name = standardized.substr(slash + 1);
  if (name.empty()) return refused(path, "it's a folder, not a document");
  // The folders on the way are resolved once; the file itself must be no link.
  const std::optional<std::string> folder = PathSafety::resolvedPath(slash == 0 ? "/" : standardized.substr(0, slash), places.home);
  if (!folder) return refused(path, "Kestro couldn't follow the folders on the way to it");
  const std::string real = (*folder == "/" ? std::string() : *folder) + "/" + name;
  const auto inside = [&](const std::string& folder) { return PrivateFiles::inPlace(real, folder, places.home); };
  if ((places.home.empty() || !inside(places.home)) &&
      std::none_of(places.outputFolders.begin(), places.outputFolders.end(), inside))
    return refused(path, "it's outside your home folder");

  const fs::OpenFile file = fs::openWithoutLinks(real);
  if (!file) {
    if (errno == ELOOP) return refused(path, "it's a link, and Kestro opens only a file itself");
    if (errno == ENOENT || errno == ENOTDIR) return refused(path, "there's no file there");
    return refused(path, "Kestro couldn't read it to check that it's a document");
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return refused(path, "Kestro couldn't read it to check that it's a document");
  if (S_ISDIR(info.st_mode)) return refused(path, "it's a folder, not a document");
  if (!S_ISREG(info.st_mode)) return refused(path, "it isn't a regular file");

  const std::string extension = extensionOf(name);
  if (listed(kLauncherExtensions, extension)) return refused(path, "it's a desktop launcher, which could start a program");
  if (listed(kProgramExtensions, extension)) return refused(path, "it's a program or an installer, which could run");
  if (listed(kScriptExtensions, extension)) return refused(path, "it's a script, which could run");
  if ((info.st_mode & 0111) != 0) return refused(path, "it's marked executable, so opening it could run it");

  std::string head(kHeadBytes, '\0');
  ssize_t got = -1;
  do {
    got = ::pread(file.get(), head.data(), head.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return refused(path, "Kestro couldn't read it to check that it's a document");
  head.resize(static_cast<std::size_t>(got));
  switch (contentOf(head)) {
    case Content::script: return refused(path, "it's a script, which could run");
    case Content::program: return refused(path, "it's a program or an installer, which could run");
    case Content::launcher: return refused(path, "it's a desktop launcher, which could start a program");
    case Content::document: break;
  }
  return {"file://" + percentEncoded(real, "/!$&'()*+,;=:@"), {}};
}

}  // namespace

Verdict judge(std::string_view target, const PrivateFiles::Places& places) {
  const std::string given = text::trimmed(target);
  if (given.empty()) return refused("an empty address", "there's nothing to open");
  if (text::startsWith(given, "/")) return judgeFile(given, places);
  const std::string lower = text::asciiLower(given.substr(0, std::min<std::size_t>(given.size(), 8)));
  if (text::startsWith(lower, "file:")) {
    const std::optional<std::string> path = fileAddressPath(given);
    if (!path) return refused(given, "it isn't the address of a file on this computer");
    return judgeFile(*path, places);
  }
  const std::size_t colon = given.find(':');
  const std::string scheme = colon == std::string::npos ? std::string() : text::asciiLower(given.substr(0, colon));
  if (scheme == "http" || scheme == "https") {
    const std::optional<std::string> host = urlHost(given);
    if (!host) return refused(given, "it isn't a valid web address");
    if (host->empty()) return refused(given, "the web address has no host");
    return {given, {}};
  }
  return refused(given, "Kestro opens only web pages (http and https) and documents on this computer");
}

}  // namespace kestro::OpenRule
