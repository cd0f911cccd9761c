#pragma once
// The fixed texts of a background agent run and the rule of which tool calls it may run without
// the user. The run's system prompt starts with `systemPromptBase`; every model step's turn
// context starts with the guidance of the thread's run policy, which promises in words what the
// policy gate below enforces in code.

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/threads/agent_thread.h"
#include "core/tools/tool_call.h"
#include "core/tools/tool_definition.h"

namespace kestro::BackgroundPrompts {

// Every line trimmed of spaces and tabs, empty lines dropped, the rest joined by single spaces.
std::string normalized(std::string_view text);

const std::string& systemPromptBase();

// The moment in the zone (an IANA id; empty: the system's) with its offset:
// "2026-03-14T10:30:00+01:00" ("+00:00" for UTC).
std::string localTimestamp(std::chrono::system_clock::time_point now, std::string_view zoneId = {});

// "[Current time: <local time>] You are Kestro running …", the unattended or the assist text.
std::string guidance(AgentRunPolicy policy, std::chrono::system_clock::time_point now, std::string_view zoneId = {});

}  // namespace kestro::BackgroundPrompts

namespace kestro::BackgroundToolPolicy {

// start_background_task, check_background_tasks, resume_background_task, start_coding_task,
// watch_screen: never offered to a background run.
const std::unordered_set<std::string>& excludedTools();
// check_background_tasks: its repeated identical result is not a step without progress.
const std::unordered_set<std::string>& pollingExemptTools();

// The integration service's MCP servers, whose tools alone are read as its meta-tools.
using ServerIDs = std::unordered_set<std::string>;

// Not attended-only, and the execution gate (nothing known, every switch off) runs it at once.
bool mayRunUnattended(const ToolCall& call, const ToolDefinition& def, const ServerIDs& integrationServerIDs);
// Also the medium-risk drafting calls: the integration service's meta-tools and the project
// workspace; never an attended-only or high-risk call.
bool mayDraftUnattended(const ToolCall& call, const ToolDefinition& def, const ServerIDs& integrationServerIDs);
bool mayRun(AgentRunPolicy policy, const ToolCall& call, const ToolDefinition& def,
            const ServerIDs& integrationServerIDs);

// "Searching the web", "Working in Notes", "Running send imessage", …
std::string friendlyToolName(std::string_view name);
// "Working…", "<label>…", "<first label> +N more…".
std::string progressLabel(const std::vector<std::string>& toolNames);

}  // namespace kestro::BackgroundToolPolicy
