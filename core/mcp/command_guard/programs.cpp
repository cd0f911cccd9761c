/*
 * Resolves a program path, package reference or script file name to a row of the guard's table.
 * Four lists of rows are merged into one map on first use, and lookups hand out pointers into it.
 * profileByName, packageName and runnerOfScript go through canonicalName, which cuts the
 * lower-cased last path component back to a listed name when the remainder reads as a version or
 * platform. profileNamed itself matches exactly, so a raw path or other spelling must be
 * canonicalized first.
 */
#include "core/mcp/command_guard/programs.h"

#include <algorithm>
#include <set>

#include "core/text/text.h"

namespace kestro::command_guard {

namespace {

const std::map<std::string, Profile>& profiles() {
  static const auto* table = [] {
    // Allocated once and never freed, so the Profile pointers handed out stay valid until the
    // process ends, even during static destruction.
    auto* all = new std::map<std::string, Profile>();
    // Rows are keyed by name and assigned, so a name in two lists keeps the row of the later list.
    for (const std::vector<Profile>* rows : {&wrapperRows(), &runnerRows(), &interpreterRows(), &containerRows()})
      for (const Profile& row : *rows) (*all)[row.name] = row;
    return all;
  }();
  return *table;
}

// Debian's and other systems' names for the same programs.
const std::map<std::string, std::string>& aliases() {
  static const std::map<std::string, std::string> names = {
      {"nodejs", "node"}, {"rbash", "bash"}, {"pypy", "python"}, {"jython", "python"}, {"luajit", "lua"},
      {"pip3", "pip"},
  };
  return names;
}

// Maps one step only: an alias must point straight at a row's name, not at another alias.
std::string unaliased(const std::string& name) {
  const auto alias = aliases().find(name);
  return alias == aliases().end() ? name : alias->second;
}

// What may follow a program's name in the name of a build of it: a version ("3.12", "5.36.0",
// "-5.4", "3.13t"), then platform and build words ("x86_64-linux-gnu", "static", "dbg"), each
// after a "-", "." or "_": "perl5.36-x86_64-linux-gnu", "python3.11", "bash-static".
bool versionOrPlatformSuffix(std::string_view rest) {
  static const std::set<std::string, std::less<>> platformWords{
      "x86", "amd64", "arm64", "aarch64", "i386", "i486", "i586", "i686", "armhf", "armel", "arm", "armv7l",
      "ppc64le", "ppc64el", "s390x", "riscv64", "mips64el", "linux", "gnu", "gnueabi", "gnueabihf", "musl", "pc",
      "unknown", "apple", "darwin", "static", "dbg"};
  if (rest.empty()) return true;
  // Without a digit or separator first, the rest belongs to a longer, different name: "pythonista"
  // is not python.
  if (!(rest.front() >= '0' && rest.front() <= '9') && std::string_view("-._").find(rest.front()) == std::string_view::npos)
    return false;
  std::size_t start = 0;
  // Each word must pass by itself: "-x86_64-linux-gnu" splits into "x86", "64", "linux" and "gnu",
  // where "64" passes as a number. Empty words from leading or doubled separators are skipped.
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("-._", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view word = rest.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    // A pre-release ("beta3", "rc1") is a version too.
    for (std::string_view stage : {"alpha", "beta", "rc"}) {
      if (text::startsWith(word, stage) && word.size() > stage.size()) {
        word.remove_prefix(stage.size());
        break;
      }
    }
    std::size_t digits = 0;
    while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
    // Digits with at most one lower-case letter after them, so "13t" passes and "13tx" does not.
    // The caller has already lower-cased the text.
    const bool version =
        digits > 0 && (digits == word.size() || (digits + 1 == word.size() && word.back() >= 'a' && word.back() <= 'z'));
    if (!version && platformWords.count(word) == 0) return false;
  }
  return true;
}

}  // namespace

const Profile* profileNamed(const std::string& name) {
  const auto it = profiles().find(name);
  return it == profiles().end() ? nullptr : &it->second;
}

std::string lastComponent(std::string_view command) {
  while (command.size() > 1 && command.back() == '/') command.remove_suffix(1);
  const auto slash = command.rfind('/');
  return std::string(slash == std::string_view::npos ? command : command.substr(slash + 1));
}

std::string canonicalName(std::string_view path) {
  // No listed name or alias is longer than this, so longer prefixes need no lookup.
  static const std::size_t longest = [] {
    std::size_t length = 0;
    for (const auto& [name, profile] : profiles()) length = std::max(length, name.size());
    for (const auto& [alias, name] : aliases()) length = std::max(length, alias.size());
    return length;
  }();
  const std::string lowered = text::asciiLower(lastComponent(path));
  // Longest prefix first, so a listed name wins over a shorter one it begins with. For
  // "python3.12" the prefix "python" leaves "3.12", which passes as a version.
  for (std::size_t length = std::min(lowered.size(), longest); length > 0; --length) {
    const std::string name = unaliased(lowered.substr(0, length));
    if (profileNamed(name) && versionOrPlatformSuffix(std::string_view(lowered).substr(length)))
      return name;
  }
  return lowered;
}

const Profile* profileByName(const std::string& program, const FileView& view) {
  const std::string written = canonicalName(program);
  if (view.realPath && !program.empty() && program.front() == '/') {
    const std::string real = view.realPath(program);
    if (!real.empty()) {
      const std::string realName = canonicalName(real);
      const Profile* profile = profileNamed(realName);
      // With /bin/sh linked to busybox, the real name is "busybox" but the written one "sh", so
      // the row of "sh" is returned, or null if the applet has none. Called as busybox itself, the
      // names agree and the multi-call row stands.
      if (profile && profile->role == Role::multiCall && realName != written) return profileNamed(written);
      if (profile) return profile;
    }
  }
  return profileNamed(written);
}

std::string packageName(std::string_view reference) {
  // The scope goes first, since its leading "@" would otherwise end the name at once in the cut
  // below.
  if (!reference.empty() && reference.front() == '@') {
    const auto slash = reference.find('/');
    reference = slash == std::string_view::npos ? reference.substr(1) : reference.substr(slash + 1);
  }
  reference = reference.substr(0, reference.find_first_of("@=<>!~[; "));
  return canonicalName(reference);
}

// The name of the package runner whose own script this is, by its file's name:
// "/usr/lib/node_modules/npm/bin/npx-cli.js" is npx, corepack's "dist/pnpx.js" pnpx, npm's
// "npm-cli.js" npm; none for any other script.
const Profile* runnerOfScript(std::string_view script) {
  std::string name = text::asciiLower(lastComponent(script));
  for (std::string_view extension : {".js", ".cjs", ".mjs", ".py"}) {
    if (text::endsWith(name, extension)) {
      name.resize(name.size() - extension.size());
      break;
    }
  }
  // Must follow the removal of the extension: "npx-cli.js" becomes "npx-cli", then "npx".
  if (text::endsWith(name, "-cli")) name.resize(name.size() - 4);
  const Profile* profile = profileNamed(canonicalName(name));
  return profile && profile->role == Role::packageRunner ? profile : nullptr;
}

}  // namespace kestro::command_guard
