#pragma once
// The assistant's own tools: 54 fixed definitions. `all` holds the 51 the tool router runs, in
// the order the agent loops offer them. speak_to_user (offered only by the delegated agent
// while it works for the realtime voice model) and delegate_to_agent / cancel_agent_task (the
// realtime voice model's only tools) stand outside `all` and are never found by `find`.
//
// The descriptions are what the model reads: they tell it when to use a tool, what to call
// first and which argument formats the handlers accept, so they are part of the behaviour.
// Every definition is built once, on first use from any thread, and never changes.

#include "core/tools/tool_definition.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestro::ToolCatalog {

const ToolDefinition& runShortcut();
const ToolDefinition& openApp();
const ToolDefinition& openURL();
const ToolDefinition& addReminder();
const ToolDefinition& addCalendarEvent();
const ToolDefinition& composeEmail();
const ToolDefinition& copyToClipboard();
const ToolDefinition& takeScreenshot();
const ToolDefinition& findFile();
const ToolDefinition& listFolder();
const ToolDefinition& moveFile();
const ToolDefinition& createFolder();
const ToolDefinition& readIMessageFrom();
const ToolDefinition& sendIMessage();
const ToolDefinition& getRepoLastCommit();
const ToolDefinition& openSmartReader();
const ToolDefinition& highlightArticle();
const ToolDefinition& webSearch();
const ToolDefinition& runAppAction();
const ToolDefinition& findCalendarEvent();
const ToolDefinition& deleteCalendarEvent();
const ToolDefinition& findReminder();
const ToolDefinition& deleteReminder();
const ToolDefinition& undoLastAction();
const ToolDefinition& screenSnapshot();
const ToolDefinition& screenAct();
const ToolDefinition& createDocument();
const ToolDefinition& startBackgroundTask();
const ToolDefinition& checkBackgroundTasks();
const ToolDefinition& resumeBackgroundTask();
const ToolDefinition& typeIntoDoc();
const ToolDefinition& pointAtElement();
const ToolDefinition& pointAtRect();
const ToolDefinition& viewScreen();
const ToolDefinition& screenScroll();
const ToolDefinition& screenZoom();
const ToolDefinition& screenClickAt();
const ToolDefinition& pressKey();
const ToolDefinition& workspaceWriteFile();
const ToolDefinition& workspaceReadFile();
const ToolDefinition& workspaceExec();
const ToolDefinition& startCodingTask();
const ToolDefinition& clearHighlights();
const ToolDefinition& drawSketch();
const ToolDefinition& watchScreen();
const ToolDefinition& remember();
const ToolDefinition& searchIMessageHistory();
const ToolDefinition& waitForUserStep();
const ToolDefinition& readDocument();
const ToolDefinition& writeInDoc();
const ToolDefinition& deliverDocument();
// Outside `all`.
const ToolDefinition& speakToUser();
const ToolDefinition& delegateToAgent();
const ToolDefinition& cancelAgentTask();

// The 51 tools the agent loops offer, in their fixed order.
const std::vector<ToolDefinition>& all();
// The first definition in `all` whose name equals `name` exactly (case-sensitive, untrimmed).
// A linear scan: 51 entries, stopping at the first match.
std::optional<ToolDefinition> find(std::string_view name);

// workspace_write_file, workspace_read_file, workspace_exec: safe to run unattended, they act
// only inside a project workspace.
const std::unordered_set<std::string>& workspaceToolNames();
// The built-in tools whose successful result goes back to the model for a further step in
// the same spoken turn (16 names).
const std::unordered_set<std::string>& builtinContinuationTools();

}  // namespace kestro::ToolCatalog
