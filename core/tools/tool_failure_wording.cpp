#include "core/tools/tool_failure_wording.h"

#include <array>

#include "core/text/regex.h"
#include "core/text/text.h"

namespace kestro::ToolFailureWording {

namespace {

// What marks a sentence as the program's rather than the user's, and why. The marks are looked
// for in this order; the first one found is the answer.
//
// | Mark                                   | Example                          | Why the user cannot act on it          |
// |----------------------------------------|----------------------------------|----------------------------------------|
// | a preference key                       | Kestro.browserDevToolsPort       | a key of the preferences file; the     |
// |                                        |                                  | user's way in is Settings              |
// | an address not among the call's values | http://127.0.0.1:8080, localhost | the program's own services; an address |
// |                                        |                                  | the ask named is the user's            |
// | code in backticks                      | `read_only`                      | written for a developer                |
// | a word of the program's                | LLM, JSON, MCP, HUD              | names of its insides, not of the user's|
// |                                        |                                  | world                                  |
// | a bare word in straight single quotes  | needs a non-empty 'path'         | how a message for the model names an   |
// |                                        |                                  | argument                               |
// | a word joined by underscores, outside  | screen_snapshot, NO_WINDOW       | tools, arguments and error codes are   |
// | a file's path or name                  |                                  | named so                               |
// | the failed tool's own name             | remember needs ...               | the user asked for a thing, not a tool |

struct Mark {
  const char* pattern;
  bool addressLike;  // the user's when the call's arguments hold it
};

constexpr std::array<Mark, 6> kMarks{{
    {R"(\bKestro\.[A-Za-z]\w*)", false},
    {R"(\b(?:https?|wss?|ftp)://[^\s"\u201D')]+)", true},
    {R"(\blocalhost\b|\b\d{1,3}(?:\.\d{1,3}){3}(?::\d+)?\b)", true},
    {R"(`)", false},
    {R"(\b(?:LLM|JSON|MCP|HUD|stdio)\b)", false},
    {R"((?<![A-Za-z])'[A-Za-z][\w-]*')", false},
}};

const std::vector<text::Regex>& markPatterns() {
  static const std::vector<text::Regex> patterns = [] {
    std::vector<text::Regex> out;
    for (const Mark& m : kMarks) out.emplace_back(m.pattern);
    return out;
  }();
  return patterns;
}

bool amongArguments(std::string_view piece, const std::map<std::string, std::string>& arguments) {
  for (const auto& [name, value] : arguments)
    if (text::contains(value, piece)) return true;
  return false;
}

bool isWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool containsWord(std::string_view sentence, std::string_view word) {
  if (word.empty()) return false;
  for (std::size_t at = sentence.find(word); at != std::string_view::npos; at = sentence.find(word, at + 1)) {
    const bool startsWord = at == 0 || !isWordCharacter(sentence[at - 1]);
    const std::size_t end = at + word.size();
    const bool endsWord = end == sentence.size() || !isWordCharacter(sentence[end]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> internalPiece(std::string_view sentence, std::string_view toolName,
                                         const std::map<std::string, std::string>& arguments) {
  const std::vector<text::Regex>& patterns = markPatterns();
  for (std::size_t i = 0; i < kMarks.size(); ++i) {
    std::optional<std::string> found;
    patterns[i].forEachMatch(sentence, [&](text::RegexMatch& match) {
      if (kMarks[i].addressLike && amongArguments(match.text, arguments)) return true;
      found = match.text;
      return false;
    });
    if (found) return found;
  }
  // A file's path or name may hold underscores of the user's own ("~/my_notes.txt").
  static const text::Regex fileNames(R"((?:~|/)[^\s"\u201D')]+|\b[\w-]+\.[A-Za-z0-9]{1,8}\b)");
  const std::string withoutFiles = fileNames.replaceAllLiteral(sentence, " ");
  static const text::Regex joined(R"(\b[A-Za-z0-9]+(?:_[A-Za-z0-9]+)+\b)");
  if (std::optional<text::RegexMatch> match = joined.firstMatch(withoutFiles)) return match->text;
  if (containsWord(withoutFiles, toolName)) return std::string(toolName);
  return std::nullopt;
}

std::string forUser(const ToolCall& call, std::string_view modelMessage) {
  const std::string message = text::trimmed(modelMessage);
  if (message.empty() || internalPiece(message, call.name, call.arguments)) return std::string(stepFailed);
  return message;
}

}  // namespace kestro::ToolFailureWording
