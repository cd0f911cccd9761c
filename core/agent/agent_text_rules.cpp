/*
 * Turns raw tool names, failure messages and user text into comparison keys and short labels.
 * plainToolName() is the common step: both the failure label and the fallback progress label end
 * in it. The functions keep no state between calls apart from constant tables built on first use.
 * Order matters inside several of them, because an earlier replacement or match decides what the
 * later ones see.
 */
#include "core/agent/agent_text_rules.h"

#include <array>
#include <utility>
#include <vector>

#include "core/text/text.h"
#include "core/tools/tool_catalog.h"
#include "core/tools/tool_failure_wording.h"

namespace kestro::AgentTextRules {

const std::unordered_set<std::string>& continuationPhrases() {
  static const std::unordered_set<std::string> phrases{
      "continue", "continue please", "please continue", "keep going", "keep going please", "carry on",
      "resume",   "go on",           "keep at it",      "keep answering", "keep it up",       "yes continue"};
  return phrases;
}

// Rebuilds the text as lower-case letter words with single spaces and looks the result up whole,
// so an extra word before or after a phrase makes it fail.
bool isContinuationPhrase(std::string_view text) {
  std::string joined;
  std::string word;
  // Moves the finished word into the joined text. With no word pending it does nothing, so a run
  // of separators such as ", " adds one space, and leading ones add none.
  const auto flush = [&] {
    if (word.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += word;
    word.clear();
  };
  for (char32_t c : text::toUtf32(text::lowercased(text))) {
    if (text::isLetter(c)) {
      text::appendUtf8(word, c);
    } else {
      flush();
    }
    // Longer than every phrase: no need to read on.
    if (joined.size() > 20) return false;
  }
  // A text that ends in a letter still has its last word pending; without this call a plain
  // "continue" would be looked up as the empty text.
  flush();
  return continuationPhrases().count(joined) != 0;
}

std::string failureKey(std::string_view tool, std::string_view message) {
  return std::string(tool) + "|" + text::prefix(text::lowercased(message), 80);
}

std::string plainToolName(std::string_view name) {
  std::string plain = text::replaceAll(name, "mcp__", "");
  // Double underscores go before single ones; the other way round, "gmail__send" would get two
  // spaces.
  plain = text::replaceAll(plain, "__", " ");
  plain = text::replaceAll(plain, "_", " ");
  return text::lowercased(plain);
}

std::string failureLabel(std::string_view tool, std::string_view message) {
  // Starts as the whole message, so one made only of line breaks keeps them when the loop finds no
  // non-empty piece.
  std::string line(message);
  for (const std::string& piece : text::split(message, '\n')) {
    if (!piece.empty()) {
      line = piece;
      break;
    }
  }
  // A line written for the model (a tool's or an argument's name) is not the user's to read.
  if (ToolFailureWording::internalPiece(line, tool, {})) line = std::string(kWorkingAround);
  // Runs after the check for internal wording, which thus sees the full line. 90 characters stay
  // as they are; 91 become the first 90 plus the ellipsis.
  if (text::characterCount(line) > 90) line = text::prefix(line, 90) + "…";
  return "Hit a snag with " + plainToolName(tool) + " — " + line;
}

std::string progressLabel(std::string_view toolName) {
  const std::string upper = text::uppercased(toolName);
  // Markers are searched in the upper-cased name, so they must be upper case themselves. The first
  // hit wins, which makes the row order matter for a name holding two of them.
  static const std::array<std::pair<std::string_view, std::string_view>, 4> containing{{
      {"COMPOSIO_SEARCH_TOOLS", "Finding the right tool…"},
      {"COMPOSIO_GET_TOOL_SCHEMAS", "Checking how to do it…"},
      {"CONNECTION", "Checking the app connection…"},
      {"COMPOSIO_MULTI_EXECUTE", "Working in the app…"},
  }};
  for (const auto& [marker, label] : containing) {
    if (upper.find(marker) != std::string::npos) return std::string(label);
  }
  // Compared with the name as given, case included: "Screen_Act" matches no row and gets the
  // general label below.
  static const std::vector<std::pair<std::string, std::string>> exact{
      {ToolCatalog::screenSnapshot().name, "Reading your screen…"},
      {ToolCatalog::screenAct().name, "Clicking on screen…"},
      {ToolCatalog::webSearch().name, "Searching the web…"},
      {ToolCatalog::openURL().name, "Opening it for you…"},
      {ToolCatalog::typeIntoDoc().name, "Typing into your document…"},
      {ToolCatalog::writeInDoc().name, "Opening a doc and writing it out…"},
      {ToolCatalog::takeScreenshot().name, "Taking a screenshot…"},
      {ToolCatalog::viewScreen().name, "Reading your screen…"},
      {ToolCatalog::highlightArticle().name, "Finding the key parts to highlight…"},
      {ToolCatalog::speakToUser().name, "Talking you through it…"},
      {ToolCatalog::pointAtElement().name, "Showing you on screen…"},
      {ToolCatalog::pointAtRect().name, "Showing you on screen…"},
      {ToolCatalog::drawSketch().name, "Drawing on your screen…"},
      {ToolCatalog::waitForUserStep().name, "Your turn — do the step I marked…"},
  };
  for (const auto& [name, label] : exact) {
    if (toolName == name) return label;
  }
  return "Working on it — " + plainToolName(toolName) + "…";
}

}  // namespace kestro::AgentTextRules
