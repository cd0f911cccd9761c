#include "core/tools/workspace_policy.h"

#include <algorithm>
#include <charconv>

#include "core/text/text.h"

namespace kestro::WorkspacePolicy {
namespace {

// Characters that only mean something to a shell; none may appear in a command.
constexpr std::u32string_view kShellMetacharacters = U"|&;<>$`\n";

}  // namespace

const std::set<std::string>& allowedBinaries() {
  // Each of these runs arbitrary code or reaches the network on its own ("python3 -c",
  // "node -e", "npx <any package>", git hooks and "-c" options, curl uploads). This list only
  // keeps shell syntax out; containment of what the programs then do comes from the sandbox
  // that runs workspace commands (limited reads, writes and network), not from here.
  static const std::set<std::string> names = {"node", "npm", "npx", "python3", "git", "curl"};
  return names;
}

std::string CommandRejection::message() const {
  switch (kind) {
    case Kind::shellOperator:
      return "workspace_exec runs ONE program at a time with no shell \u2014 '" + value +
             "' (pipes, &&, ;, redirection, substitution) is not supported. Run each command as "
             "its own workspace_exec call.";
    case Kind::binaryNotAllowed: {
      // std::set keeps the names in ascending order.
      std::string names;
      for (const auto& name : allowedBinaries()) names += (names.empty() ? "" : ", ") + name;
      return "workspace_exec can only launch: " + names + ". '" + value +
             "' is not in that list. File reads/writes go through workspace_read_file / "
             "workspace_write_file instead.";
    }
    case Kind::empty:
      return "workspace_exec needs a non-empty 'command'.";
    case Kind::unbalancedQuote:
      return "workspace_exec couldn't parse the command: unbalanced quote. Quote arguments with "
             "matching single or double quotes.";
  }
  return {};
}

std::optional<std::string> projectSlug(std::string_view name) {
  std::string out;
  bool pendingDash = false;
  for (const char32_t c : text::toUtf32(text::lowercased(name))) {
    const bool kept = (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'_';
    if (kept) {
      out += static_cast<char>(c);
      pendingDash = false;
    } else {
      if (!out.empty() && !pendingDash) out += '-';
      pendingDash = true;
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.empty()) return std::nullopt;
  if (out.size() > maxSlugLength) out.resize(maxSlugLength);  // ASCII only: bytes are characters
  return out;
}

std::optional<std::string> resolveJailed(std::string_view relativePath,
                                         std::string_view projectRoot) {
  const std::string relative = text::trimmed(relativePath);
  if (relative.empty() || relative.front() == '/' || relative.front() == '~' ||
      relative.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos) {
    return std::nullopt;
  }
  const std::string root = text::standardizedPath(projectRoot);
  const std::string path = text::standardizedPath(root + "/" + relative);
  const std::string rootPrefix = text::endsWith(root, "/") ? root : root + "/";
  if (path == root || text::startsWith(path + "/", rootPrefix)) return path;
  return std::nullopt;
}

ParsedCommand parseCommand(std::string_view command) {
  const std::string line = text::trimmed(command);
  if (line.empty()) return CommandRejection::emptyCommand();
  // Tested on code points before any quote handling, so a metacharacter inside quotes (or
  // hidden in a character with a combining mark) is refused too.
  const std::u32string scalars = text::toUtf32(line);
  for (const char32_t c : scalars) {
    if (kShellMetacharacters.find(c) != std::u32string_view::npos) {
      return CommandRejection::shellOperator(text::fromUtf32(std::u32string(1, c)));
    }
  }

  std::vector<std::string> args;
  std::u32string current;
  std::optional<char32_t> openQuote;
  bool quoted = false;
  const auto finish = [&] {
    if (!current.empty() || quoted) args.push_back(text::fromUtf32(current));
    current.clear();
    quoted = false;
  };
  for (const char32_t c : scalars) {
    if (openQuote) {
      if (c == *openQuote) {
        openQuote.reset();
      } else {
        current += c;
      }
    } else if (c == U'"' || c == U'\'') {
      openQuote = c;
      quoted = true;
    } else if (c == U' ' || c == U'\t') {
      finish();
    } else {
      current += c;
    }
  }
  if (openQuote) return CommandRejection::unbalancedQuote();
  finish();

  if (args.empty() || args.front().empty()) return CommandRejection::emptyCommand();
  if (!allowedBinaries().contains(args.front())) {
    return CommandRejection::binaryNotAllowed(args.front());
  }
  return args;
}

std::int64_t clampTimeout(std::optional<std::string_view> timeoutSeconds) {
  if (!timeoutSeconds) return defaultExecTimeoutSeconds;
  const std::string t = text::trimmed(*timeoutSeconds);
  if (t.empty()) return defaultExecTimeoutSeconds;
  std::string_view digits = t;
  // from_chars reads a "-" but not a "+"; either sign may lead, followed by digits only.
  const bool plus = digits.front() == '+';
  if (plus) digits.remove_prefix(1);
  if (digits.empty() || (plus && digits.front() == '-')) return defaultExecTimeoutSeconds;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return defaultExecTimeoutSeconds;
  return std::clamp<std::int64_t>(value, 1, maxExecTimeoutSeconds);
}

}  // namespace kestro::WorkspacePolicy
