#pragma once
// Everything the session model is built over: the settings, time, the model entry, the logs and
// stores it writes, and the desktop facts a turn gathers. The application delegate fills it once;
// tests replace any part. An absent optional part behaves as stated beside it.

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/base/cancellation_token.h"
#include "app/llm/llm_completion_service.h"
#include "core/mcp/composio_app_suggestion_engine.h"
#include "core/mcp/mcp_catalog.h"
#include "core/tools/permission_refusal.h"
#include "core/tools/tool_execution_result.h"
#include "app/session/session_context_provider.h"
#include "core/llm/llm_reply.h"
#include "core/llm/llm_result.h"
#include "core/skills/skill.h"

namespace kestro {

class ActionHistory;
class AppSettings;
class Clock;
class ComposioToolMemory;
class MemoryHandOff;
class RunProfiler;
class RuntimeToolRegistry;
class Scheduler;
class SpendLedgerStore;
class TranscriptLog;
class TurnRoutingContext;

// One model step through the common entry (LLMCompletionService::sendUserMessage).
using ModelEntry = std::function<QCoro::Task<LLMResult<LLMReply>>(LLMRequest, LLMCallOptions)>;
// Records one receipt (ReceiptLog::append).
using ReceiptWriter = std::function<void(std::string_view kind, const std::map<std::string, std::string>& detail,
                                         bool success, std::optional<std::string> errorMessage)>;

// What a turn learns of the desktop. Absent parts answer none (false for the coding agent).
struct DesktopContext {
  std::function<std::optional<std::string>()> frontmostApp;
  std::function<std::optional<std::string>()> focusedWindowTitle;
  // The city line of the last known location, for prompts.
  std::function<std::optional<std::string>()> cityLine;
  // The front browser tab's address, or none when none comes within the bound (seconds).
  std::function<QCoro::Task<std::optional<std::string>>(double withinSeconds)> browserTabURL;
  // Takes and clears the image a screen tool left for the next model request.
  std::function<std::optional<std::string>()> takePendingImage;
  // The coding command-line agent can run (own key and the agent installed).
  std::function<bool(const AppSettings&)> codingAgentAvailable;
  // The label of an element of the current accessibility snapshot (AXController::label).
  std::function<std::optional<std::string>(long long snapshotID, long long index)> screenElementLabel;
  // The label of the element under a global point, or of its first labelled ancestor; none
  // while accessibility cannot be read (AXController::elementLabel).
  std::function<std::optional<std::string>(double x, double y)> labelAtPoint;
  // Seconds since the user's last keyboard or pointer input. Absent: 0 (the user is there).
  std::function<double()> secondsSinceLastInput;
  // The user's home folder, against which file moves are shown. Empty: $HOME.
  std::string homeFolder;
};

// Runs one tool call and always answers (ToolRouter::execute with the session's loop id and the
// token). A cancelled token asks the running tool to stop at its next step; it still answers.
using ToolExecutor = std::function<QCoro::Task<ToolExecutionResult>(ToolCall, CancellationToken)>;

// What the suggestions after an answer look up. Absent parts find nothing.
struct SuggestionLookups {
  // The identifiers of the MCP servers connected now (MCPRegistry::statusForUI).
  std::function<QCoro::Task<std::vector<std::string>>()> connectedServerIDs;
  // The built-in server catalog (MCPBuiltinCatalog::builtIn).
  std::function<MCPCatalog()> catalog;
  // The integration-service entry of the MCP configuration: its id, the app slugs it is
  // limited to (empty: every app) and its stored token.
  struct IntegrationEntry {
    std::string serverID;
    std::vector<std::string> enabledSlugs;
    std::optional<std::string> token;
  };
  std::function<std::optional<IntegrationEntry>()> integrationEntry;
  // The integration service's apps (ComposioCatalogCache::toolkits).
  std::function<QCoro::Task<std::vector<ComposioToolkit>>(std::optional<std::string> apiKey)> toolkits;
};

// The listening side's reading of the user's words.
struct SpokenCommands {
  // The words without a leading wake phrase. Default: WakeWordFilter::strip.
  std::function<std::string(std::string_view)> stripWakeWord;
  // A request to hide the display. Default: HUDVoiceCommand::isDismiss.
  std::function<bool(std::string_view)> isDismiss;
};

struct SessionServices {
  AppSettings& settings;
  Scheduler& scheduler;
  const Clock& clock;
  ModelEntry model;
  SpendLedgerStore* spend = nullptr;             // default: the shared ledger
  TranscriptLog* transcriptLog = nullptr;        // default: the shared log
  RunProfiler* askProfiler = nullptr;            // default: AskProfiler's
  ReceiptWriter receipts;                        // default: ReceiptLog::append
  ActionHistory* actions = nullptr;              // default: the shared undo stack
  TurnRoutingContext* turnRouting = nullptr;     // default: the shared context
  RuntimeToolRegistry* toolRegistry = nullptr;   // default: the shared registry
  ComposioToolMemory* composio = nullptr;        // default: the shared connected-app memory
  std::function<std::vector<Skill>()> skills;    // default: the shared skill catalog
  MemoryHandOff* memory = nullptr;               // SessionMemoryHandOff; none: nothing is handed over
  // The memory block for a key of ask words; runs on a worker thread. Default: read from the
  // memory database when injection is switched on.
  std::function<std::string(std::string key)> memoryBlock;
  std::function<bool()> memoryInjectionEnabled;  // default: the memory switches
  DesktopContext desktop;
  SpokenCommands spoken;
  // The microphone may be used (sessionMicPermission). Default: yes.
  std::function<QCoro::Task<bool>()> requestMicPermission;
  // The installed Shortcuts. Default: the Shortcuts tool (none on Linux: an empty list).
  std::function<QCoro::Task<ShortcutsList>()> listShortcuts;
  std::string timeZone;  // IANA id of the turn line's clock; empty: the system's zone
  // Tools. Absent executor: every call fails with a sentence saying tools are unavailable.
  ToolExecutor executeTool;
  // The permission check before a tool runs; absent or none: nothing is missing.
  std::function<std::optional<PermissionRefusal>(std::string_view toolName)> permissionPreflight;
  // The MCP servers provisioned as the connected-app service (the gate reads only their tools
  // as its meta-tools). Absent: none.
  std::function<std::unordered_set<std::string>()> integrationServerIDs;
  // Writes the connected-app memory after it learnt from a result. Default: ComposioKnowledge's
  // save when the session uses the shared memory, else nothing.
  std::function<void()> saveComposioKnowledge;
  SuggestionLookups suggestions;
};

}  // namespace kestro
