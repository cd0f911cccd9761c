/*
 * Answers which tools a run may be offered and what kind of call it is looking at. The sets take
 * their names from the catalog and are built on first use, then shared as constants. Both list
 * filters go through one helper that copies the surviving definitions in order and leaves the
 * input untouched. The address test stands apart: it cuts a URL into pieces and compares each with
 * a word list given by the caller.
 */
#include "core/agent/agent_tool_sets.h"

#include <algorithm>

#include "core/text/text.h"
#include "core/tools/tool_catalog.h"

namespace kestro::AgentToolSets {

namespace {

// Matches the upper-case marker anywhere in the name, so a server prefix such as "mcp__composio__"
// does not hide it, but a lower-case "composio_" does not count.
bool namesIntegrationTool(const ToolDefinition& tool) { return tool.name.find("COMPOSIO_") != std::string::npos; }

// The predicate names what to remove: true means the tool is left out.
std::vector<ToolDefinition> without(const std::vector<ToolDefinition>& tools,
                                    const std::function<bool(const ToolDefinition&)>& dropped) {
  std::vector<ToolDefinition> kept;
  kept.reserve(tools.size());
  for (const ToolDefinition& tool : tools) {
    if (!dropped(tool)) kept.push_back(tool);
  }
  return kept;
}

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

const std::unordered_set<std::string>& pointingTools() {
  static const std::unordered_set<std::string> set{ToolCatalog::pointAtElement().name, ToolCatalog::pointAtRect().name,
                                                   ToolCatalog::drawSketch().name};
  return set;
}

const std::unordered_set<std::string>& lookTools() {
  static const std::unordered_set<std::string> set{ToolCatalog::screenSnapshot().name, ToolCatalog::viewScreen().name,
                                                   ToolCatalog::screenScroll().name, ToolCatalog::screenZoom().name};
  return set;
}

const std::unordered_set<std::string>& documentWriteTools() {
  static const std::unordered_set<std::string> set{ToolCatalog::typeIntoDoc().name, ToolCatalog::writeInDoc().name};
  return set;
}

// Overlaps the sets above without containing them: draw_sketch, screen_scroll and screen_zoom are
// not in it, so pointing at or looking at the screen does not by itself imply membership here.
const std::unordered_set<std::string>& readOnlyTools() {
  static const std::unordered_set<std::string> set{
      ToolCatalog::screenSnapshot().name,     ToolCatalog::viewScreen().name,
      ToolCatalog::pointAtElement().name,     ToolCatalog::pointAtRect().name,
      ToolCatalog::waitForUserStep().name,    ToolCatalog::checkBackgroundTasks().name,
      ToolCatalog::webSearch().name,          ToolCatalog::findFile().name,
      ToolCatalog::listFolder().name,         ToolCatalog::findCalendarEvent().name,
      ToolCatalog::findReminder().name,       ToolCatalog::readIMessageFrom().name,
      ToolCatalog::searchIMessageHistory().name, ToolCatalog::getRepoLastCommit().name,
      ToolCatalog::speakToUser().name};
  return set;
}

std::vector<std::string> nonEmpty(const std::vector<std::string>& pieces) {
  std::vector<std::string> kept;
  for (const std::string& piece : pieces) {
    if (!piece.empty()) kept.push_back(piece);
  }
  return kept;
}

std::vector<std::string> builtInNames(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    // Only the beginning counts; a name with "mcp__" further in, such as "xmcp__a", stays.
    if (!text::startsWith(name, "mcp__")) kept.push_back(name);
  }
  return kept;
}

std::vector<ToolDefinition> typingAskTools(const std::vector<ToolDefinition>& tools) {
  const std::string& createDocument = ToolCatalog::createDocument().name;
  return without(tools, [&](const ToolDefinition& tool) {
    return namesIntegrationTool(tool) || tool.name == createDocument;
  });
}

// The live-writing tools go in both cases; the flag only decides whether the integration tools go
// with them.
std::vector<ToolDefinition> artifactAskTools(const std::vector<ToolDefinition>& tools, bool pureArtifact) {
  return without(tools, [&](const ToolDefinition& tool) {
    return documentWriteTools().count(tool.name) != 0 || (pureArtifact && namesIntegrationTool(tool));
  });
}

bool anyPointing(std::span<const ToolCall> laterCalls) {
  return std::any_of(laterCalls.begin(), laterCalls.end(),
                     [](const ToolCall& call) { return pointingTools().count(call.name) != 0; });
}

const std::vector<std::string>& connectWords() {
  static const std::vector<std::string> words{"composio", "connect", "oauth", "auth"};
  return words;
}

// The address is lower-cased but the words are not, so a word given with a capital letter would
// never match.
bool urlHasConnectWord(const ToolCall& call, const std::vector<std::string>& words) {
  const auto found = call.arguments.find("url");
  if (found == call.arguments.end()) return false;
  const std::string url = text::lowercased(found->second);
  std::size_t start = 0;
  // Each pass takes one run of letters and digits from start to end. "/oauth/a" gives an empty
  // run, then "oauth", then "a". An empty address makes one pass and finds nothing.
  while (start <= url.size()) {
    std::size_t end = start;
    while (end < url.size() && isAsciiAlnum(url[end])) ++end;
    // Two separators in a row, as in "://", give an empty run, which is skipped.
    if (end > start) {
      // A view into the local lower-cased copy, compared whole: "oauth2" is one piece and does not
      // equal "oauth".
      const std::string_view piece(url.data() + start, end - start);
      if (std::find(words.begin(), words.end(), piece) != words.end()) return true;
    }
    // Steps over the separator. When the run reached the end of the address, start becomes size +
    // 1 and the loop stops.
    start = end + 1;
  }
  return false;
}

}  // namespace kestro::AgentToolSets
