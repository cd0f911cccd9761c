/*
 * Turns a tool call into the short line that is shown or spoken while the tool starts, or that
 * asks for permission first. Both chains compare the call's name with the catalog's definitions
 * and return at the first match, filling in arguments or a stock word. An absent result means
 * there is no line for this call. The spoken confirmation builds on the second chain and falls
 * back to the summary and then to a fixed sentence, so it does not come back empty.
 */
#include "core/voice/narration_templates.h"

#include "core/text/regex.h"
#include "core/text/text.h"
#include "core/tools/apple_script_catalog.h"
#include "core/tools/tool_catalog.h"

namespace kestro::NarrationTemplates {

namespace {

// A trimmed argument that counts as present only when not blank.
std::optional<std::string> present(const ToolCall& call, std::string_view key) {
  auto it = call.arguments.find(std::string(key));
  if (it == call.arguments.end()) return std::nullopt;
  std::string value = text::trimmed(it->second);
  if (value.empty()) return std::nullopt;
  return value;
}

// A blank argument counts as missing, so a name of two spaces gives "Running 'shortcut'…".
std::string presentOr(const ToolCall& call, std::string_view key, std::string_view fallback) {
  return present(call, key).value_or(std::string(fallback));
}

// "humanize" and "target" are compared untrimmed and lower-cased; the default applies only when
// the key is missing.
std::string loweredRaw(const ToolCall& call, std::string_view key, std::string_view fallback) {
  // Since nothing is trimmed, " false " with blanks around it does not equal "false" and selects
  // the humanizing line.
  auto it = call.arguments.find(std::string(key));
  return text::lowercased(it == call.arguments.end() ? fallback : std::string_view(it->second));
}

bool is(const ToolCall& call, const ToolDefinition& tool) { return call.name == tool.name; }

// The result can be null, so callers test it before reading the operation.
const AppleScriptOperation* catalogAction(const ToolCall& call) {
  return AppleScriptCatalog::find(call.argument("app"), call.argument("action"));
}

std::string lowerFirst(std::string s) {
  if (s.empty()) return s;
  const std::string first = text::prefix(s, 1);
  // The cut uses the byte length of the prefix instead of assuming 1, because a first letter may
  // take several bytes in UTF-8.
  return text::lowercased(first) + s.substr(first.size());
}

}  // namespace

std::optional<std::string> toolStarting(const ToolCall& call) {
  using namespace ToolCatalog;
  if (is(call, runShortcut())) return "Running '" + presentOr(call, "name", "shortcut") + "'\u2026";
  if (is(call, openApp())) return "Opening " + presentOr(call, "name", "app") + "\u2026";
  if (is(call, openURL())) return "Opening that link\u2026";
  if (is(call, addReminder())) return "Adding that reminder\u2026";
  if (is(call, addCalendarEvent())) return "Adding to your calendar\u2026";
  if (is(call, composeEmail())) return "Opening an email draft\u2026";
  if (is(call, copyToClipboard())) return "Copying that\u2026";
  if (is(call, takeScreenshot())) return "Taking a screenshot\u2026";
  if (is(call, findFile())) return "Searching for that\u2026";
  if (is(call, openSmartReader())) return "Summarizing what's on screen\u2026";
  if (is(call, highlightArticle())) return "Painting " + presentOr(call, "query", "that topic") + " highlights on the page\u2026";
  if (is(call, webSearch())) return "Searching the web\u2026";
  if (is(call, runAppAction())) {
    // An app and action that the catalog does not list still get a line, with "that app" in place
    // of the name.
    const AppleScriptOperation* op = catalogAction(call);
    return "Working in " + (op ? op->appDisplayName : std::string("that app")) + "\u2026";
  }
  if (is(call, findCalendarEvent())) return "Looking through your calendar\u2026";
  if (is(call, deleteCalendarEvent())) return "Removing that event\u2026";
  if (is(call, findReminder())) return "Looking through your reminders\u2026";
  if (is(call, deleteReminder())) return "Removing that reminder\u2026";
  if (is(call, undoLastAction())) return "Undoing that\u2026";
  if (is(call, typeIntoDoc())) {
    // "FALSE" works too, as the value is lower-cased. A missing key counts as "true".
    if (loweredRaw(call, "humanize", "true") == "false") return "On it \u2014 typing it into your doc naturally\u2026";
    return "On it \u2014 humanizing that and typing it into your doc naturally\u2026";
  }
  if (is(call, writeInDoc())) {
    if (loweredRaw(call, "target", "new") == "current") return "On it \u2014 writing it out in your doc now\u2026";
    return "On it \u2014 opening a fresh doc and writing it out\u2026";
  }
  // A tool without a branch, such as sending a message, has no starting line.
  return std::nullopt;
}

std::optional<std::string> toolAwaitingConfirmation(const ToolCall& call, std::string_view summary) {
  using namespace ToolCatalog;
  const std::string ask = " \u2014 should I?";
  if (is(call, runShortcut())) return "About to run the " + presentOr(call, "name", "shortcut") + " shortcut" + ask;
  // These tools get no question of their own, and the summary is not used for them here. A tool
  // absent from the whole chain, such as the web search, falls through to the summary at the end.
  if (is(call, openApp()) || is(call, openURL()) || is(call, findFile()) || is(call, openSmartReader()) ||
      is(call, highlightArticle()) || is(call, findCalendarEvent()) || is(call, findReminder()))
    return std::nullopt;
  if (is(call, addReminder())) return "About to add a reminder for '" + presentOr(call, "title", "that") + "'" + ask;
  if (is(call, addCalendarEvent())) return "About to add '" + presentOr(call, "title", "that") + "' to your calendar" + ask;
  if (is(call, composeEmail())) {
    if (auto to = present(call, "to")) return "About to draft an email to " + *to + ask;
    return "About to open an email draft" + ask;
  }
  if (is(call, copyToClipboard())) {
    auto body = present(call, "text");
    // The copied text is shortened to 30 characters, unlike a message to be sent, which is quoted
    // in full below.
    return "About to copy " + (body ? snippet(*body, 30) : std::string("that")) + ask;
  }
  if (is(call, takeScreenshot())) return "About to take a screenshot" + ask;
  if (is(call, sendIMessage())) {
    const std::string recipient = presentOr(call, "to", "them");
    if (auto body = present(call, "text")) return "Here's what I'll text " + recipient + ": " + *body + ". Send it?";
    // Without a body this is a statement, not a question, as there is nothing to approve.
    return "I don't have anything to send to " + recipient + " yet.";
  }
  if (is(call, runAppAction())) {
    const AppleScriptOperation* op = catalogAction(call);
    // Unknown actions and those that do not change anything need no question. This test must come
    // first, since it also guards the null pointer.
    if (!op || op->scope != AppleScriptOpScope::mutating) return std::nullopt;
    std::string line = AppleScriptCatalog::summary(call.argument("app"), call.argument("action"), call.arguments);
    // The final period has to go because the question follows: "Create a note." becomes "About to
    // create a note — should I?"
    if (!line.empty() && line.back() == '.') line.pop_back();
    return "About to " + lowerFirst(std::move(line)) + ask;
  }
  if (is(call, deleteCalendarEvent())) {
    const std::string event = presentOr(call, "title", "that event");
    // A given time replaces "from your calendar", so the line names either the time or the
    // calendar.
    if (auto when = present(call, "when")) return "About to delete '" + event + "' on " + *when + ask;
    return "About to delete '" + event + "' from your calendar" + ask;
  }
  if (is(call, deleteReminder())) return "About to delete the reminder '" + presentOr(call, "title", "that reminder") + "'" + ask;
  if (is(call, typeIntoDoc())) {
    if (loweredRaw(call, "humanize", "true") == "false")
      return "About to type that into your doc \u2014 make sure the doc's in front. Go ahead?";
    return "About to humanize that and type it into your doc \u2014 make sure the doc's in front. Go ahead?";
  }
  if (is(call, writeInDoc())) {
    if (loweredRaw(call, "target", "new") == "current")
      return "About to write that out in the doc you have open \u2014 go ahead?";
    return "About to open a new Google Doc and write that out in it \u2014 go ahead?";
  }
  // Reached by tools that no branch above handled; a blank summary means no line.
  std::string trimmed = text::trimmed(summary);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string spokenConfirmation(const ToolCall& call, std::string_view summary) {
  // For a call that gets no question, such as opening an app, control passes on to the summary, so
  // a caller that does ask still has words to speak.
  if (auto line = toolAwaitingConfirmation(call, summary); line && !text::isBlank(*line)) return *line;
  const std::string trimmed = text::trimmed(summary);
  // "Delete the file" becomes "Delete the file. Say yes or no."; the added period keeps the two
  // sentences apart.
  if (!trimmed.empty()) return terminated(trimmed) + " Say yes or no.";
  return "I need your OK before I do that. Say yes or no.";
}

std::string terminated(std::string_view input) {
  std::string out = text::trimmed(input);
  // Blank input stays empty instead of turning into a lone period, and back() must not be called
  // on an empty string.
  if (out.empty()) return out;
  const char last = out.back();
  // Comparing one byte is enough, since these ASCII marks cannot be part of a multi-byte UTF-8
  // character.
  if (last == '.' || last == '!' || last == '?') return out;
  return out + ".";
}

std::string snippet(std::string_view input, int maxChars) {
  // Static, so the pattern is compiled once.
  static const text::Regex whitespace("\\s+");
  // Line breaks and runs of blanks become single spaces before counting, so layout does not use up
  // the limit.
  const std::string flat = text::trimmed(whitespace.replaceAll(input, " "));
  // A negative limit is treated as 0; cast directly, it would become a huge number and switch the
  // cut off.
  const std::size_t limit = maxChars < 0 ? 0 : static_cast<std::size_t>(maxChars);
  if (text::characterCount(flat) <= limit) return "'" + flat + "'";
  // With a limit of 30, a text of 31 characters keeps its first 30. The ellipsis and the quotes
  // come on top of the limit.
  return "'" + text::prefix(flat, limit) + "\u2026'";
}

}  // namespace kestro::NarrationTemplates
