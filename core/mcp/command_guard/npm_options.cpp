#include "core/mcp/command_guard/npm_options.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/text/text.h"

namespace kestro::command_guard {

namespace {

// What the npm family takes from the keys the guard accepts: a switch (and an explicit
// "true"/"false" after it, "null" for yes, "always" for color), or a value (any next argument but
// "--").
enum class NpmTakes : std::uint8_t { flag, flagOrNull, flagOrAlways, value };

// The keys of npm's configuration the guard accepts, and what each takes.
const std::map<std::string, NpmTakes, std::less<>>& npmAccepted() {
  static const std::map<std::string, NpmTakes, std::less<>> accepted{
      {"yes", NpmTakes::flagOrNull},   {"package", NpmTakes::value},      {"loglevel", NpmTakes::value},
      {"parseable", NpmTakes::flag},   {"prefer-offline", NpmTakes::flag}, {"prefer-online", NpmTakes::flag},
      {"offline", NpmTakes::flag},     {"update-notifier", NpmTakes::flag}, {"fund", NpmTakes::flag},
      {"audit", NpmTakes::flag},       {"progress", NpmTakes::flag},      {"unicode", NpmTakes::flag},
      {"ignore-scripts", NpmTakes::flag}, {"color", NpmTakes::flagOrAlways}};
  return accepted;
}

// What a refused key of npm's does: names another registry, configuration, installation or cache
// folder; runs a command, a shell or a program of its naming; changes whom downloads trust.
Refusal npmRefusal(std::string_view key) {
  static const std::set<std::string, std::less<>> sources{"registry", "userconfig", "globalconfig", "prefix", "cache",
                                                          "replace-registry-host"};
  static const std::set<std::string, std::less<>> code{"call",   "script-shell", "shell",  "node-options", "node-gyp",
                                                       "git",    "editor",       "browser", "viewer",      "init-module"};
  static const std::set<std::string, std::less<>> trust{"strict-ssl", "ca", "cafile", "cert", "key"};
  if (sources.count(key) != 0 || text::endsWith(key, ":registry")) return Effect::packageSource;
  if (code.count(key) != 0) return Effect::runsCode;
  if (trust.count(key) != 0) return Effect::trust;
  return Effect::notAccepted;
}

// nopt's shorthand reading (`resolveShort`): an exact key is itself; an exact shorthand, or a
// cluster of one-letter shorthands ("-yp" is --yes --parseable), expands; an abbreviated key wins
// over an abbreviated shorthand.
std::optional<std::vector<std::string>> npmShorthand(std::string_view arg) {
  const NpmConfiguration& npm = npmConfiguration();
  const std::size_t start = arg.find_first_not_of('-');
  std::string name(start == std::string_view::npos ? std::string_view() : arg.substr(start));
  const auto key = npm.keyAbbreviations.find(name);
  if (key != npm.keyAbbreviations.end() && key->second == name) return std::nullopt;
  if (const auto exact = npm.shorthands.find(name); exact != npm.shorthands.end()) return exact->second;
  // No letters at all ("-" left of "-=x") is an empty cluster: the argument is dropped.
  const bool singles = std::all_of(name.begin(), name.end(), [&](char letter) {
    return npm.shorthands.count(std::string(1, letter)) != 0;
  });
  if (singles) {
    std::vector<std::string> expansion;
    for (char letter : name)
      for (const std::string& word : npm.shorthands.find(std::string(1, letter))->second) expansion.push_back(word);
    return expansion;
  }
  if (key != npm.keyAbbreviations.end()) return std::nullopt;
  if (const auto abbreviated = npm.shorthandAbbreviations.find(name); abbreviated != npm.shorthandAbbreviations.end())
    return npm.shorthands.find(abbreviated->second)->second;
  return std::nullopt;
}

}  // namespace

// npx turns -p into --package and --shell into --script-shell, expands shorthands, skips an
// option's value when the option is not a switch (or, for an option it does not know, when the
// next argument does not begin with "-"), and puts "--" in front of the first argument left.
std::optional<std::string> npxFirstPass(std::vector<Token>& tokens) {
  static const std::set<std::string, std::less<>> removed{"always-spawn", "ignore-existing", "shell-auto-fallback",
                                                          "npm",          "node-arg",        "n"};
  static const std::set<std::string, std::less<>> extraSwitches{"no-install", "quiet", "q", "version", "v", "help", "h"};
  static const std::set<std::string, std::less<>> takesValue{"package", "p",     "cache", "userconfig", "call", "c",
                                                             "shell",   "npm",   "node-arg", "n"};
  const NpmConfiguration& npm = npmConfiguration();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string arg = tokens[i].text;
    if (arg == "--") return std::nullopt;
    if (arg.empty() || arg[0] != '-') {
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i), Token{"--", "--"});
      return std::nullopt;
    }
    std::string body = arg.substr(arg.find_first_not_of('-') == std::string::npos ? arg.size() : arg.find_first_not_of('-'));
    const std::size_t equals = body.find('=');
    const std::string key = body.substr(0, equals);
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? body.substr(equals + 1) : std::string();
    if (key == "p") {
      tokens[i].text = "--package" + (hasValue ? "=" + value : std::string());
    } else if (key == "shell") {
      tokens[i].text = "--script-shell" + (hasValue ? "=" + value : std::string());
    } else if (key == "no-install") {
      tokens[i].text = "--yes=false";
    } else if (npm.shorthands.count(key) != 0 && removed.count(key) == 0) {
      std::vector<Token> expansion;
      for (const std::string& word : npm.shorthands.find(key)->second) expansion.push_back({word, tokens[i].written});
      if (hasValue) expansion.push_back({value, tokens[i].written});
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i), expansion.begin(), expansion.end());
      --i;
      continue;
    }
    if (removed.count(key) != 0) return tokens[i].written.substr(0, tokens[i].written.find('='));
    const bool isSwitch = npm.switches.count(key) != 0 || extraSwitches.count(key) != 0;
    if (!hasValue && !isSwitch &&
        (takesValue.count(key) != 0 || i + 1 >= tokens.size() || tokens[i + 1].text.empty() ||
         tokens[i + 1].text[0] != '-'))
      ++i;
  }
  return std::nullopt;
}

// Options anywhere before "--", "--key=value" or "--key value", keys by unambiguous abbreviation,
// "no-" in front of a key, shorthands and clusters of them.
NoptReading readNopt(std::vector<Token> tokens) {
  const NpmConfiguration& npm = npmConfiguration();
  NoptReading reading;
  const auto dashesOnly = [](std::string_view text) {
    return text.size() >= 2 && text.find_first_not_of('-') == std::string_view::npos;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string arg = tokens[i].text;
    if (dashesOnly(arg)) {
      for (std::size_t k = i + 1; k < tokens.size(); ++k) reading.operands.push_back(tokens[k].text);
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      reading.operands.push_back(arg);
      continue;
    }
    const std::string written = tokens[i].written.substr(0, tokens[i].written.find('='));
    if (const std::size_t equals = arg.find('='); equals != std::string::npos) {
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1, Token{arg.substr(equals + 1), tokens[i].written});
      arg.resize(equals);
      tokens[i].text = arg;
    }
    if (const auto expansion = npmShorthand(arg)) {
      std::vector<Token> expanded;
      // A cluster's letters are told one by one ("-yc" refuses "-c").
      const std::size_t start = arg.find_first_not_of('-');
      const std::string name = start == std::string::npos ? std::string() : arg.substr(start);
      const bool cluster = name.size() > 1 && npm.shorthands.count(name) == 0 &&
                           std::all_of(name.begin(), name.end(),
                                       [&](char c) { return npm.shorthands.count(std::string(1, c)) != 0; });
      std::size_t letter = start;
      for (const std::string& word : *expansion) {
        std::string shown = written;
        if (cluster && text::startsWith(word, "--") && letter < arg.size()) shown = std::string("-") + arg[letter++];
        expanded.push_back({word, shown});
      }
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i), expanded.begin(), expanded.end());
      if (expansion->empty() || expansion->front() != arg) {
        --i;
        continue;
      }
    }
    std::string key = arg.substr(std::min(arg.find_first_not_of('-'), arg.size()));
    bool negated = false;
    while (text::startsWith(text::asciiLower(key), "no-")) {
      negated = !negated;
      key = key.substr(3);
    }
    if (const auto full = npm.keyAbbreviations.find(key); full != npm.keyAbbreviations.end()) key = full->second;
    const std::string next = i + 1 < tokens.size() ? tokens[i + 1].text : std::string();
    const bool hasNext = i + 1 < tokens.size();
    const auto accepted = npmAccepted().find(key);
    if (accepted == npmAccepted().end()) {
      // The first refused option is told, unless the command itself is refused: the reading goes
      // on for the operands, a refused key taking the next word when it is no switch.
      if (!reading.refused) {
        reading.refused = written;
        reading.refusal = npm.keys.count(key) != 0 || text::endsWith(key, ":registry") ? npmRefusal(key)
                                                                                        : Refusal(Effect::notAccepted);
      }
      if (hasNext && !dashesOnly(next) && (next == "true" || next == "false" || (!negated && npm.switches.count(key) == 0 &&
                                                                                  (next.empty() || next[0] != '-'))))
        ++i;
      continue;
    }
    const NpmTakes takes = negated ? NpmTakes::flag : accepted->second;
    if (takes != NpmTakes::value) {
      if (hasNext && (next == "true" || next == "false" || (takes == NpmTakes::flagOrNull && next == "null") ||
                      (takes == NpmTakes::flagOrAlways && next == "always")))
        ++i;
      continue;
    }
    if (!hasNext || dashesOnly(next)) continue;
    reading.values.emplace_back(key, next);
    ++i;
  }
  return reading;
}

}  // namespace kestro::command_guard
