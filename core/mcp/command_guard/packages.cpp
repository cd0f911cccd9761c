#include "core/mcp/command_guard/packages.h"

#include <algorithm>

#include "core/text/text.h"

namespace kestro::command_guard {

namespace {

bool nameCharacter(char c, std::string_view more) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         more.find(c) != std::string_view::npos;
}

bool namesArchive(std::string_view reference) {
  const std::string lowered = text::asciiLower(reference);
  for (std::string_view suffix : {".tgz", ".tar", ".tar.gz", ".tar.bz2", ".tar.xz", ".zip", ".whl", ".egg"})
    if (text::endsWith(lowered, suffix)) return true;
  return false;
}

bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return text::startsWith(text, p); });
}

// PEP 440's comparison operators, the longer spelling of each first.
constexpr std::string_view kVersionOperators[] = {"===", "==", "!=", "~=", "<=", ">=", "<", ">"};

}  // namespace

// What a package reference that is not a registry name is, as its reason tells it.
std::string sourceOf(std::string_view reference) {
  const std::string lowered = text::asciiLower(reference);
  const auto gitHost = [&] {
    return startsWithAny(lowered, {"git+", "git:", "git@", "github:", "gitlab:", "bitbucket:", "gist:"}) ||
           text::endsWith(lowered, ".git") || lowered.find(".git#") != std::string::npos;
  };
  if (gitHost()) return "a git repository";
  if (lowered.find("://") != std::string::npos) return "a URL";
  if (startsWithAny(lowered, {"file:", ".", "/", "~"}) || namesArchive(lowered)) return "a file, folder or archive";
  if (lowered.find('/') != std::string::npos) return "a git repository";  // npm's user/repo
  return "not a name of the registry";
}

// A name and version of npm's registry: "pkg", "@scope/pkg", each with "@" and a version, range
// or tag, or an alias ("name@npm:other@1") to one. Everything npm-package-arg reads as a URL, a
// git or hosted-git reference ("user/repo", "github:user/repo"), a file, folder or tarball is not.
bool npmRegistryReference(std::string_view reference) {
  if (reference.empty() || namesArchive(reference)) return false;
  std::size_t at = std::string_view::npos;
  std::string_view name = reference;
  if (reference.front() == '@') {
    const std::size_t slash = reference.find('/');
    if (slash == std::string_view::npos || slash == 1) return false;
    at = reference.find('@', slash);
    if (!std::all_of(reference.begin() + 1, reference.begin() + static_cast<std::ptrdiff_t>(slash),
                     [](char c) { return nameCharacter(c, "-._~"); }))
      return false;
    name = reference.substr(slash + 1, at == std::string_view::npos ? std::string_view::npos : at - slash - 1);
  } else {
    at = reference.find('@');
    name = reference.substr(0, at);
  }
  if (name.empty() || name.front() == '.' || name.front() == '_' ||
      !std::all_of(name.begin(), name.end(), [](char c) { return nameCharacter(c, "-._~"); }))
    return false;
  if (at == std::string_view::npos) return true;
  const std::string_view wanted = reference.substr(at + 1);
  if (text::startsWith(wanted, "npm:")) return npmRegistryReference(wanted.substr(4));
  if (!wanted.empty() && wanted.front() == '.') return false;
  return std::all_of(wanted.begin(), wanted.end(), [](char c) { return nameCharacter(c, "-._+^~<>=|* "); });
}

// A requirement of Python's registry: a name, optional extras ("pkg[cli]"), then a version
// specifier ("==1.0", ">=1,<2") or uv's "@1.0" or "@latest". A direct reference ("pkg @ URL"),
// a URL, a path, a wheel or an archive, and environment markers, are not.
bool pythonRegistryReference(std::string_view reference) {
  std::size_t i = 0;
  while (i < reference.size() && nameCharacter(reference[i], "-._")) ++i;
  if (i == 0 || !nameCharacter(reference[0], "") || !nameCharacter(reference[i - 1], "")) return false;
  if (namesArchive(reference.substr(0, i))) return false;
  std::string_view rest = reference.substr(i);
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos ||
        !std::all_of(rest.begin() + 1, rest.begin() + static_cast<std::ptrdiff_t>(close),
                     [](char c) { return nameCharacter(c, "-._, "); }))
      return false;
    rest.remove_prefix(close + 1);
  }
  const auto version = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return nameCharacter(c, ".*+!-_"); });
  };
  if (!rest.empty() && rest.front() == '@') return version(rest.substr(1));
  const auto spaced = [](std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
  };
  // Version clauses, each an operator and a version, as PEP 508 reads them: "git+htt" is no name
  // "git" with a version, whatever the runner would make of it.
  if (spaced(rest).empty()) return true;
  for (const std::string& clause : text::split(rest, ',', true)) {
    const std::string_view given = spaced(clause);
    const auto op = std::find_if(std::begin(kVersionOperators), std::end(kVersionOperators),
                                 [&](std::string_view candidate) { return text::startsWith(given, candidate); });
    if (op == std::end(kVersionOperators) || !version(spaced(given.substr(op->size())))) return false;
  }
  return true;
}

// A module of Go's proxy: a path whose first element is a host name ("golang.org/x/tools/gopls"),
// with an optional "@version" or "@latest". The toolchain's own packages ("cmd/vet", "fmt") and
// paths on this machine are not.
bool goModuleReference(std::string_view reference) {
  const std::string_view path = reference.substr(0, reference.find('@'));
  const std::string_view host = path.substr(0, path.find('/'));
  if (host.size() < 3 || host.find('.') == std::string_view::npos || host.front() == '.' || host.back() == '.')
    return false;
  if (!std::all_of(path.begin(), path.end(), [](char c) { return nameCharacter(c, "-._~/+"); })) return false;
  if (path.find("..") != std::string_view::npos || path.find("//") != std::string_view::npos) return false;
  if (reference.size() == path.size()) return true;
  const std::string_view version = reference.substr(path.size() + 1);
  return !version.empty() && std::all_of(version.begin(), version.end(), [](char c) { return nameCharacter(c, "-._+"); });
}

}  // namespace kestro::command_guard
