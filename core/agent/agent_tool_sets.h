#pragma once
// The named sets of built-in tools a delegated run consults, and the pure filters and tests it
// applies to tool lists and calls. The names come from the tool catalog's own definitions, so
// they follow the catalog. Sets are built once, from any thread; membership is exact
// (case-sensitive).

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/tools/tool_call.h"
#include "core/tools/tool_definition.h"

namespace kestro::AgentToolSets {

// point_at_element, point_at_rect, draw_sketch: calls that point at or draw on the screen.
const std::unordered_set<std::string>& pointingTools();
// screen_snapshot, view_screen, screen_scroll, screen_zoom: calls that look at the screen.
const std::unordered_set<std::string>& lookTools();
// type_into_doc, write_in_doc: calls that write into a document live.
const std::unordered_set<std::string>& documentWriteTools();
// The 15 calls that change nothing in the user's world.
const std::unordered_set<std::string>& readOnlyTools();

// The non-empty strings, in order.
std::vector<std::string> nonEmpty(const std::vector<std::string>& pieces);
// The names that do not begin with "mcp__", in order.
std::vector<std::string> builtInNames(const std::vector<std::string>& names);
// A live-typing ask: without create_document and without any tool whose name contains
// "COMPOSIO_".
std::vector<ToolDefinition> typingAskTools(const std::vector<ToolDefinition>& tools);
// A document-file ask: without write_in_doc and type_into_doc, and for a pure document ask also
// without any tool whose name contains "COMPOSIO_".
std::vector<ToolDefinition> artifactAskTools(const std::vector<ToolDefinition>& tools, bool pureArtifact);
// Whether any of the calls (the rest of a batch) points at the screen.
bool anyPointing(std::span<const ToolCall> laterCalls);

// "composio", "connect", "oauth", "auth": the words of a sign-in address.
const std::vector<std::string>& connectWords();
// Whether the call's "url" argument (none: false) holds one of the words as a whole piece of the
// lower-cased address, cut at every character that is not an ASCII letter or digit: so
// ".../oauth/authorize?x" counts, while "/author/jane", "authuser=0" and "connectivity" do not.
bool urlHasConnectWord(const ToolCall& call, const std::vector<std::string>& words);

}  // namespace kestro::AgentToolSets
