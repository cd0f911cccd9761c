// npm's configuration as nopt reads it (npm 11): every key npm knows, which of them are
// switches, and npm's shorthands, with the abbreviations nopt accepts of each.
#include <algorithm>

#include "core/mcp/command_guard/npm_options.h"
#include "core/text/text.h"

namespace kestro::command_guard {

namespace {

// The abbreviations table of npm's `abbrev`: every unambiguous prefix of each word, and each word
// itself.
std::map<std::string, std::string, std::less<>> abbreviations(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  std::map<std::string, std::string, std::less<>> table;
  std::string previous;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string& current = words[k];
    const std::string next = k + 1 < words.size() ? words[k + 1] : std::string();
    if (current == next) continue;
    bool nextMatches = true;
    bool previousMatches = true;
    std::size_t j = 0;
    for (; j < current.size(); ++j) {
      nextMatches = nextMatches && j < next.size() && current[j] == next[j];
      previousMatches = previousMatches && j < previous.size() && current[j] == previous[j];
      if (!nextMatches && !previousMatches) {
        ++j;
        break;
      }
    }
    previous = current;
    if (j == current.size()) {
      table[current] = current;
      continue;
    }
    for (; j <= current.size(); ++j) table[current.substr(0, j)] = current;
  }
  return table;
}

}  // namespace

const NpmConfiguration& npmConfiguration() {
  static const NpmConfiguration configuration = [] {
    // "?" after the keys whose type includes Boolean.
    static constexpr std::string_view written[] = {
        "_auth", "access", "all?", "allow-same-version?", "allow-directory", "allow-file", "allow-git",
        "allow-remote", "allow-scripts", "also", "audit?", "audit-level", "auth-type", "before", "bin-links?",
        "browser?", "bypass-2fa?", "ca", "cache", "cache-max", "cache-min", "cafile", "call", "cert", "cidr",
        "color?", "commit-hooks?", "cpu", "dangerously-allow-all-scripts?", "depth", "description?", "dev?", "diff",
        "diff-ignore-all-space?", "diff-name-only?", "diff-no-prefix?", "diff-dst-prefix", "diff-src-prefix",
        "diff-text?", "diff-unified", "dry-run?", "editor", "engine-strict?", "expect-result-count",
        "expect-results?", "expires", "fetch-retries", "fetch-retry-factor", "fetch-retry-maxtimeout",
        "fetch-retry-mintimeout", "fetch-timeout", "force?", "foreground-scripts?", "format-package-lock?", "fund?",
        "git", "git-tag-version?", "global?", "globalconfig", "global-style?", "heading", "https-proxy",
        "if-present?", "ignore-scripts?", "include", "include-staged?", "include-workspace-root?",
        "include-attestations?", "init-author-email", "init-author-name", "init-author-url", "init-license",
        "init-module", "init-type", "init-version", "init-private?", "init.author.email", "init.author.name",
        "init.author.url", "init.license", "init.module", "init.version", "install-links?", "install-strategy",
        "json?", "key", "legacy-bundling?", "legacy-peer-deps?", "libc", "link?", "local-address", "location",
        "lockfile-version", "loglevel", "logs-dir", "logs-max", "long?", "name", "maxsockets", "message",
        "min-release-age", "min-release-age-exclude", "node-gyp", "node-options", "noproxy", "offline?", "omit",
        "omit-lockfile-registry-resolved?", "only", "orgs", "optional?", "os", "otp", "package", "package-lock?",
        "package-lock-only?", "pack-destination", "packages", "parseable?", "allow-scripts-pending?",
        "allow-scripts-pin?", "prefer-dedupe?", "prefer-offline?", "prefer-online?", "prefix", "preid",
        "production?", "progress?", "provenance?", "provenance-file", "proxy", "read-only?", "rebuild-bundle?",
        "registry", "replace-registry-host", "save?", "save-bundle?", "save-dev?", "save-exact?", "save-optional?",
        "save-peer?", "save-prefix", "save-prod?", "sbom-format", "sbom-type", "scope", "scopes", "packages-all?",
        "packages-and-scopes-permission", "orgs-permission", "password", "token-description", "script-shell",
        "searchexclude", "searchlimit", "searchopts", "searchstaleness", "shell", "shrinkwrap?", "sign-git-commit?",
        "sign-git-tag?", "strict-peer-deps?", "strict-allow-scripts?", "strict-ssl?", "tag", "tag-version-prefix",
        "timing?", "umask", "unicode?", "update-notifier?", "usage?", "user-agent", "userconfig", "version?",
        "versions?", "viewer", "which", "workspace", "workspaces?", "workspaces-update?", "yes?"};
    static constexpr std::string_view shorthands[] = {
        "enjoy-by --before", "d --loglevel info", "dd --loglevel verbose", "ddd --loglevel silly",
        "quiet --loglevel warn", "q --loglevel warn", "s --loglevel silent", "silent --loglevel silent",
        "verbose --loglevel verbose", "desc --description", "help --usage", "local --no-global", "n --no-yes",
        "no --no-yes", "porcelain --parseable", "readonly --read-only", "reg --registry",
        "iwr --include-workspace-root", "ws --workspaces", "a --all", "c --call", "f --force", "g --global",
        "L --location", "l --long", "m --message", "p --parseable", "C --prefix", "S --save", "B --save-bundle",
        "D --save-dev", "E --save-exact", "O --save-optional", "P --save-prod", "? --usage", "H --usage",
        "h --usage", "v --version", "w --workspace", "y --yes"};
    NpmConfiguration c;
    for (std::string_view key : written) {
      if (text::endsWith(key, "?")) {
        key.remove_suffix(1);
        c.switches.insert(std::string(key));
      }
      c.keys.insert(std::string(key));
    }
    for (std::string_view line : shorthands) {
      std::vector<std::string> words = text::split(line, ' ');
      const std::string name = words.front();
      words.erase(words.begin());
      c.shorthands[name] = std::move(words);
    }
    c.keyAbbreviations = abbreviations({c.keys.begin(), c.keys.end()});
    std::vector<std::string> shorthandNames;
    for (const auto& [name, expansion] : c.shorthands) shorthandNames.push_back(name);
    c.shorthandAbbreviations = abbreviations(shorthandNames);
    return c;
  }();
  return configuration;
}

}  // namespace kestro::command_guard
