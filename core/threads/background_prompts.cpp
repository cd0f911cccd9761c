/*
 * Builds the prompt text a background agent receives and decides which of its tool calls may run
 * with nobody there to approve them. Both halves turn on the same AgentRunPolicy: guidance picks
 * the wording and mayRun picks the check, so a change to what one policy allows usually needs both
 * edited. The checks combine the execution gate's verdict with a few rules of their own and return
 * a plain yes or no. The last functions turn tool names into short progress labels.
 */
#include "core/threads/background_prompts.h"

#include <cstdio>

#include "core/text/local_time.h"
#include "core/text/text.h"
#include "core/tools/tool_catalog.h"
#include "core/tools/tool_execution_gate.h"

namespace kestro::BackgroundPrompts {

namespace {

// The KT delimiter lets the text hold quotes and parentheses unescaped. The [Current time] hint it
// mentions is the bracket that guidance writes.
constexpr std::string_view kSystemPromptBase =
    R"KT(You are Kestro's background agent. Work autonomously and finish the whole task in as few tool calls as possible. Treat every tool schema as a contract: use the EXACT argument key names it declares — never guess aliases across snake_case/camelCase or similar-looking fields, and pass dates/times as ISO 8601 in the user's local timezone (use the [Current time] hint for relative phrases like "tomorrow at 3"). After a tool runs, confirm from its result that it actually worked before treating it as done; for any write or externally visible change a "success" flag alone is NOT proof — when the integration exposes a read/list/get, verify with a read-back. For anything in an external app or service (Gmail, Google Docs/Sheets/Slides, Notion, Slack, Calendar…), use the connected Composio integrations (search → execute) rather than saying you can't; compose a WHOLE document/deck in ONE create call, never drip it out across fragments. When the task is to BUILD something digital (a website, page, app, script, dashboard, game), write real code in the project workspace (workspace_write_file, preferring ONE self-contained HTML file; workspace_exec for node/npm/npx/python3/git/curl, one command per call; workspace_read_file to check your work) — never operate a site builder through any UI. TRUTH RULES: never claim something was created unless the creating tool call returned success; only report links or IDs that a successful tool result returned VERBATIM — never construct, guess, or reconstruct a URL or an id (a cloud file is fetched by the id its create returned, never by name). If a step failed or was refused, say plainly what is NOT done and why. End with a clear, self-contained written summary of exactly what you produced and where it is.)KT";

// The leading "]" closes the bracket that guidance opens before the timestamp, so this text is not
// meant to be used alone. It only tells the model about the limits; mayRunUnattended computes
// them.
constexpr std::string_view kUnattendedGuidance =
    R"KT(] You are Kestro running an UNATTENDED background task. The user is not here to answer questions or approve actions. You may freely use read-only and low-risk tools (search the web, read files, look up calendar/reminders/commits, read the screen, create documents). You CANNOT send messages, post, pay, delete, run shortcuts, type into other apps, or take any action that needs the user's confirmation — those are refused automatically. Do not ask the user questions; make reasonable assumptions and note them. When you're done, give a clear, self-contained written result.)KT";

// Starts with the same closing "]" as the unattended text. The permissions it describes correspond
// to mayDraftUnattended, which should be read alongside any change to this wording.
constexpr std::string_view kAssistGuidance =
    R"KT(] You are Kestro running a background task the user just asked for. Do the work for real. You MAY: search the web, read files/calendar/reminders/commits, create documents on disk (create_document), and create or edit content in connected apps (docs, decks, sheets, drafts, events) via Composio. You MUST NOT: send, share, post, publish, submit, pay, delete, or take any step that reaches another person or can't be undone — those are refused automatically. Build a complete deliverable in as few tool calls as possible — compose the WHOLE document/deck in ONE create call rather than many fragments. QUALITY BAR: a deliverable must actually be presentable, not just exist — when a domain brief (a [Skill] section) is in context, its design and verification steps are REQUIRED, not suggestions; a deck or document left as an unstyled default-template scaffold is NOT done. NEVER claim something was created if the creating tool call did not run to success, and NEVER invent or reconstruct a link — only report URLs and paths that a successful tool result returned verbatim. If a required step is refused or keeps failing, say plainly that the work is NOT done and exactly which step needs the user. Do not ask questions; make reasonable assumptions and note them. End with a short, self-contained summary of exactly what you made and where it is.)KT";

}  // namespace

// Puts text on one line: each line is trimmed, blank ones are dropped and the rest are joined by
// single spaces, so "a \n\n  b" becomes "a b". Runs of spaces inside a line stay as they are.
std::string normalized(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string& line : text::split(text, '\n')) {
    std::string piece = text::trimmedWhitespace(line);
    if (!piece.empty()) lines.push_back(std::move(piece));
  }
  return text::join(lines, " ");
}

const std::string& systemPromptBase() {
  // Normalized once, on the first call; later calls return a reference to the same string.
  static const std::string base = normalized(kSystemPromptBase);
  return base;
}

std::string localTimestamp(std::chrono::system_clock::time_point now, std::string_view zoneId) {
  const text::LocalTime local = text::localTime(now, zoneId);
  const int offset = local.utcOffsetSeconds;
  // The sign is printed separately, so hours and minutes must come from a non-negative number. An
  // offset of -12600 seconds gives magnitude 12600, then 3 hours and 1800 / 60 = 30 minutes,
  // printed as "-03:30"; dividing the negative value would put extra minus signs in the digits.
  const int magnitude = offset < 0 ? -offset : offset;
  // With a four-digit year the text takes 25 characters plus the terminator.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.year, local.month, local.day,
                local.hour, local.minute, local.second, offset < 0 ? '-' : '+', magnitude / 3600,
                (magnitude % 3600) / 60);
  return buffer;
}

std::string guidance(AgentRunPolicy policy, std::chrono::system_clock::time_point now, std::string_view zoneId) {
  // Any policy other than assist gets the unattended wording, the same fallback mayRun uses.
  const std::string_view body = policy == AgentRunPolicy::assist ? kAssistGuidance : kUnattendedGuidance;
  return normalized("[Current time: " + localTimestamp(now, zoneId) + std::string(body));
}

}  // namespace kestro::BackgroundPrompts

namespace kestro::BackgroundToolPolicy {

// The names come from the catalog, so a renamed tool stays in the set. mayRun and its helpers
// don't consult this set; it is separate from their verdict.
const std::unordered_set<std::string>& excludedTools() {
  static const std::unordered_set<std::string> names{
      ToolCatalog::startBackgroundTask().name, ToolCatalog::checkBackgroundTasks().name,
      ToolCatalog::resumeBackgroundTask().name, ToolCatalog::startCodingTask().name, ToolCatalog::watchScreen().name};
  return names;
}

// The one tool here is also in excludedTools; the two sets are independent of each other.
const std::unordered_set<std::string>& pollingExemptTools() {
  static const std::unordered_set<std::string> names{ToolCatalog::checkBackgroundTasks().name};
  return names;
}

namespace {

// Fills in only the server ids and leaves the rest of the context at its defaults, so both checks
// below put the same question to the gate.
ToolGateContext unattendedGate(const ServerIDs& integrationServerIDs) {
  ToolGateContext gate;
  gate.integrationServerIDs = integrationServerIDs;
  return gate;
}

}  // namespace

// Attended-only tools are refused by name before the gate is asked. After that only autoRun counts
// as a yes: any other kind of decision is a refusal, since the user isn't there to answer.
bool mayRunUnattended(const ToolCall& call, const ToolDefinition& def, const ServerIDs& integrationServerIDs) {
  if (ToolExecutionGate::attendedOnlyTools().contains(call.name)) return false;
  return ToolExecutionGate::decide(call, def, unattendedGate(integrationServerIDs)).kind ==
         ToolGateDecision::Kind::autoRun;
}

bool mayDraftUnattended(const ToolCall& call, const ToolDefinition& def, const ServerIDs& integrationServerIDs) {
  if (ToolExecutionGate::attendedOnlyTools().contains(call.name)) return false;
  // This must stay ahead of the allowances below. The integration and workspace branches return
  // true without looking at risk, so a high-risk call has to be turned away first.
  if (ToolExecutionGate::effectiveRiskClass(call, def, std::nullopt, integrationServerIDs) == ToolRiskClass::high)
    return false;
  if (ToolExecutionGate::decide(call, def, unattendedGate(integrationServerIDs)).kind ==
      ToolGateDecision::Kind::autoRun)
    return true;
  // The integration service's meta-tools: their effective risk above already refused the
  // sending and deleting actions. Another server naming a tool "COMPOSIO…" is not read as one.
  if (def.origin.isMcp() && integrationServerIDs.contains(def.origin.serverID) &&
      text::contains(text::uppercased(def.origin.original), "COMPOSIO"))
    return true;
  // Reached only by calls the gate would not run by itself. Workspace tools are let through by
  // name, and whatever is left is refused.
  return ToolCatalog::workspaceToolNames().contains(call.name);
}

bool mayRun(AgentRunPolicy policy, const ToolCall& call, const ToolDefinition& def,
            const ServerIDs& integrationServerIDs) {
  // The stricter check is the fallback, so a policy added later would not gain drafting rights
  // until it is handled here.
  return policy == AgentRunPolicy::assist ? mayDraftUnattended(call, def, integrationServerIDs)
                                          : mayRunUnattended(call, def, integrationServerIDs);
}

namespace {

// First letter of each word upper case, the rest lower case.
std::string capitalized(std::string_view word) {
  std::string out;
  bool atWordStart = true;
  for (char32_t c : text::toUtf32(word)) {
    std::string one;
    text::appendUtf8(one, c);
    out += atWordStart ? text::uppercased(one) : text::lowercased(one);
    // Letters, digits and combining marks continue a word and anything else ends it, so
    // "google-docs" becomes "Google-Docs" while the "j" in "web3js" stays lower case.
    atWordStart = !(text::isLetter(c) || text::isDigit(c) || text::isMark(c));
  }
  return out;
}

}  // namespace

// Exact catalog names are tried first, then the "mcp__" prefix. Other names just have their
// underscores turned into spaces, so "read_notes" gives "Running read notes".
std::string friendlyToolName(std::string_view name) {
  if (name == ToolCatalog::webSearch().name) return "Searching the web";
  if (name == ToolCatalog::findFile().name) return "Searching files";
  if (name == ToolCatalog::createDocument().name) return "Writing a document";
  if (name == ToolCatalog::screenSnapshot().name) return "Reading the screen";
  if (text::startsWith(name, "mcp__")) {
    const std::vector<std::string> pieces = text::split(name, '_');
    if (pieces.size() >= 2) return "Working in " + capitalized(pieces[1]);
  }
  return "Running " + text::replaceAll(name, "_", " ");
}

// Only the first tool is named and the others are counted: three calls led by the web search give
// "Searching the web +2 more…". With no tools the label is a plain "Working…", which also keeps
// front() from being called on an empty vector.
std::string progressLabel(const std::vector<std::string>& toolNames) {
  if (toolNames.empty()) return "Working\u2026";
  std::string label = friendlyToolName(toolNames.front());
  if (toolNames.size() > 1) label += " +" + std::to_string(toolNames.size() - 1) + " more";
  return label + "\u2026";
}

}  // namespace kestro::BackgroundToolPolicy
