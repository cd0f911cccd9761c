#include "core/session/tool_call_summary.h"

#include "core/automation/tool_arguments.h"
#include "core/session/receipt_details.h"
#include "core/text/text.h"
#include "core/tools/apple_script_catalog.h"
#include "core/tools/file_organizer.h"
#include "core/tools/key_press_command.h"
#include "core/tools/tool_catalog.h"
#include "core/tools/tool_execution_gate.h"

namespace kestro::ToolCallSummary {
namespace {

constexpr std::string_view kOpen = "\u201c";
constexpr std::string_view kClose = "\u201d";
constexpr std::string_view kDash = " \u2014 ";
constexpr std::string_view kEllipsis = "\u2026";

std::string curlyQuoted(std::string_view text) { return std::string(kOpen) + std::string(text) + std::string(kClose); }

std::optional<std::string_view> present(const ToolCall& call, std::string_view key) {
  const auto it = call.arguments.find(std::string(key));
  if (it == call.arguments.end()) return std::nullopt;
  return std::string_view(it->second);
}

bool nonEmpty(const std::optional<std::string>& label) { return label && !label->empty(); }

std::string screenActSentence(const ToolCall& call, const std::optional<std::string>& label) {
  const std::optional<std::string_view> raw = present(call, "action");
  const std::string action = text::lowercased(raw ? *raw : std::string_view("press"));
  const bool fills = text::contains(action, "set") || text::contains(action, "type") || text::contains(action, "fill");
  if (fills) return nonEmpty(label) ? "Fill in " + curlyQuoted(*label) + " on screen." : "Fill in a field on screen.";
  return nonEmpty(label) ? "Press " + curlyQuoted(*label) + " on screen" + std::string(kDash) + "go ahead?"
                         : "Press a control on screen.";
}

std::string writeInDocSentence(const ToolCall& call) {
  const std::string brief = text::trimmed(call.argument("brief"));
  const std::optional<std::string_view> target = present(call, "target");
  const bool current = text::lowercased(target ? *target : std::string_view("new")) == "current";
  const std::string destination = current ? "the doc you have open" : "a new Google Doc";
  if (brief.empty()) return "Write it out in " + destination + ".";
  return "Write " + curlyQuoted(text::prefix(brief, 80)) + " out in " + destination + ".";
}

std::string pressKeySentence(const ToolCall& call) {
  const std::optional<KeyPressCommand> key = parseKeyPressCommand(present(call, "key"));
  if (!key) return "Press a key.";
  const int times = pressKeyTimes(present(call, "times"));
  const std::string name(displayName(*key));
  if (times >= 2) return "Press the " + name + " key " + std::to_string(times) + " times" + std::string(kDash) + "go ahead?";
  return "Press the " + name + " key" + std::string(kDash) + "go ahead?";
}

std::string clipboardSentence(const ToolCall& call) {
  const std::string_view value = call.argument("text");
  std::string shown(value);
  if (text::characterCount(value) > 40) shown = text::prefix(value, 37) + std::string(kEllipsis);
  return "Copy to clipboard: " + shown;
}

}  // namespace

std::optional<std::pair<long long, long long>> screenActTarget(const ToolCall& call) {
  const std::optional<long long> snapshot = parseWholeDecimal(present(call, "snapshot_id"));
  const std::optional<long long> index = parseWholeDecimal(present(call, "index"));
  if (!snapshot || !index) return std::nullopt;
  return std::make_pair(*snapshot, *index);
}

std::optional<std::pair<double, double>> clickPoint(const ToolCall& call) {
  const std::optional<double> x = parseFiniteNumber(present(call, "x"));
  const std::optional<double> y = parseFiniteNumber(present(call, "y"));
  if (!x || !y) return std::nullopt;
  return std::make_pair(*x, *y);
}

std::string describe(const ToolCall& call, const ToolDefinition& def, const Labels& labels, std::string_view home) {
  const std::string& name = call.name;
  auto arg = [&](std::string_view key) { return std::string(call.argument(key)); };
  auto is = [&](const ToolDefinition& d) { return name == d.name; };
  using namespace ToolCatalog;

  if (is(runShortcut())) return "Run Shortcut " + curlyQuoted(arg("name")) + ".";
  if (is(openApp())) return "Open " + arg("name") + ".";
  if (is(openURL())) return "Open " + arg("url") + ".";
  if (is(addReminder())) {
    std::string out = "Add reminder: " + arg("title");
    if (!arg("due").empty()) out += std::string(kDash) + arg("due");
    return out + ".";
  }
  if (is(addCalendarEvent())) return "Add to calendar: " + arg("title") + std::string(kDash) + arg("start") + ".";
  if (is(composeEmail()))
    return arg("to").empty() ? std::string("Open an email draft.") : "Open an email draft to " + arg("to") + ".";
  if (is(copyToClipboard())) return clipboardSentence(call);
  if (is(takeScreenshot())) return "Take a screenshot.";
  if (is(findFile())) return "Search your files for: " + arg("query") + ".";
  if (is(listFolder())) return "List what's in " + (arg("path").empty() ? std::string("a folder") : arg("path")) + ".";
  if (is(moveFile())) {
    const FileOrganizer::ParsedMoves parsed = FileOrganizer::parseMoves(call.argument("moves"));
    if (!parsed.ok) return "Move files.";
    return FileOrganizer::confirmationSummary(parsed.moves, home);
  }
  if (is(createFolder()))
    return arg("path").empty() ? std::string("Create a folder.") : "Create folder: " + arg("path") + ".";
  if (is(remember()))
    return arg("name").empty() ? std::string("Save a fact to memory.") : "Remember: " + arg("name") + ".";
  if (is(readIMessageFrom())) return "Read latest iMessage from " + arg("name") + ".";
  if (is(searchIMessageHistory())) return "Search texts with " + arg("name") + " for " + curlyQuoted(arg("query")) + ".";
  if (is(sendIMessage())) return "Text " + arg("to") + ": " + curlyQuoted(arg("text")) + std::string(kDash) + "send it?";
  if (is(getRepoLastCommit())) {
    const std::optional<std::string_view> repo = present(call, "repo");
    return "Look up the last commit on " + std::string(repo ? *repo : std::string_view("Kestro")) + ".";
  }
  if (is(openSmartReader())) return "Summarize what's on screen.";
  if (is(highlightArticle())) return "Highlight " + curlyQuoted(arg("query")) + " in this article.";
  if (is(webSearch())) return "Search the web for: " + arg("query") + ".";
  if (is(runAppAction())) return AppleScriptCatalog::summary(arg("app"), arg("action"), call.arguments);
  if (is(findCalendarEvent()))
    return arg("query").empty() ? std::string("Search your calendar.") : "Search calendar for: " + arg("query") + ".";
  if (is(deleteCalendarEvent())) {
    if (arg("title").empty()) return "Delete a calendar event.";
    std::string out = "Delete event: " + arg("title");
    if (!arg("when").empty()) out += std::string(kDash) + arg("when");
    return out + ".";
  }
  if (is(findReminder()))
    return arg("query").empty() ? std::string("Search your reminders.") : "Search reminders for: " + arg("query") + ".";
  if (is(deleteReminder()))
    return arg("title").empty() ? std::string("Delete a reminder.") : "Delete reminder: " + arg("title") + ".";
  if (is(undoLastAction())) return "Undo the last action.";
  if (is(screenSnapshot())) return "Read what's on the screen.";
  if (is(screenClickAt())) {
    if (nonEmpty(labels.atPoint)) return "Click " + curlyQuoted(*labels.atPoint) + " on screen" + std::string(kDash) + "go ahead?";
    return "Click that spot on screen" + std::string(kDash) + "go ahead?";
  }
  if (is(screenAct())) return screenActSentence(call, labels.screenElement);
  if (is(pointAtElement()) || is(pointAtRect()))
    return arg("note").empty() ? std::string("Point at it on screen.") : "Point at " + curlyQuoted(arg("note")) + " on screen.";
  if (is(typeIntoDoc())) return "Type the text into the focused document.";
  if (is(writeInDoc())) return writeInDocSentence(call);
  if (is(pressKey())) return pressKeySentence(call);

  if (def.origin.isMcp()) return describeMCP(def.origin.serverID, def.origin.original, call);
  return def.description;
}

std::string describeMCP(std::string_view serverID, std::string_view original, const ToolCall& call) {
  const std::string tail = " via " + std::string(serverID) + std::string(kDash) + "go ahead?";
  if (text::contains(original, "COMPOSIO_MULTI_EXECUTE_TOOL")) {
    const std::vector<std::string> slugs = ToolExecutionGate::composioExecuteSlugs(call);
    if (!slugs.empty()) {
      std::vector<std::string> readable;
      for (const std::string& slug : slugs) readable.push_back(humanizeSlug(slug));
      return text::join(readable, ", ") + tail;
    }
  }
  return humanizeSlug(original) + tail;
}

std::string humanizeSlug(std::string_view slug) {
  std::vector<std::string> pieces;
  for (const std::string& piece : text::split(slug, '_')) pieces.push_back(text::lowercased(piece));
  if (pieces.empty()) return std::string(slug);
  const std::string joined = text::join(pieces, " ");
  return text::uppercased(text::prefix(joined, 1)) + text::slice(joined, 1);
}

std::vector<std::string> details(const ToolCall& call) {
  std::vector<std::string> lines;
  for (const auto& [name, value] : call.arguments) {
    const std::string shown = ReceiptDetails::isCredentialName(name) ? std::string(ReceiptDetails::redactedValue) : value;
    std::string line = name + ": " + shown;
    if (text::characterCount(line) > detailLineLimit) line = text::prefix(line, detailLineLimit - 1) + std::string(kEllipsis);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace kestro::ToolCallSummary
