#pragma once
// What the thread manager's runs reach the world through: the settings a run reads (taken on the
// main thread when the run starts), one model step, one tool call, the tools offered, receipts,
// spending and today's budget, the coding agent and its key, and the screen watch's picture and
// checker. Each is a plain function the manager holds; tests put fakes in their place.

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tools/tool_handler_table.h"
#include "core/geometry/geometry.h"
#include "core/llm/brain_model.h"
#include "core/llm/chat_turn.h"
#include "core/llm/llm_reply.h"
#include "core/llm/llm_result.h"
#include "core/llm/llm_tool_choice.h"
#include "core/settings/brain_route.h"
#include "core/spend/spend_policy.h"
#include "core/threads/coding_agent_protocol.h"
#include "core/tools/tool_definition.h"

namespace kestro {

class AppSettings;
class LLMCallControl;
class LLMCompletionService;

// The settings of one run, read once when it starts.
struct BackgroundSettings {
  LLMAccessMode accessMode = LLMAccessMode::kestroManaged;
  BrainModel brainModel = BrainModel::haiku;
  BrainRouteSwitches routing;
  int mcpStepCap = 12;
  double backgroundRunBudgetUSD = 1.0;
  double dailyBudgetUSD = 3.0;
  double codingBuildBudgetUSD = 3.0;
  bool hasSearchAPIKeySaved = false;

  BrainRoute route(std::string_view task) const { return brainRoute(task, brainModel, routing); }
  static BackgroundSettings from(const AppSettings& settings);
};

// One model step of a background run.
struct BackgroundStep {
  std::string userMessage;
  std::vector<ChatTurn> history;
  std::vector<ToolDefinition> tools;
  std::string turnContext;
  std::optional<std::string> systemPrompt;
  std::string volatileSystem;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  LLMToolChoice toolChoice;
};

struct WatchAnswer {
  std::string reply;
  std::optional<LLMUsage> usage;
};

namespace BackgroundServices {

using LLMStep = std::function<QCoro::Task<LLMResult<LLMReply>>(BackgroundSettings, BackgroundStep,
                                                                std::shared_ptr<LLMCallControl>)>;
// Runs one call with the thread's id as loop id and the thread's token (ToolRouter::execute).
using ToolExecutor = std::function<QCoro::Task<ToolExecutionResult>(ToolCall, ToolCallContext)>;
using ToolsProvider = std::function<QCoro::Task<std::vector<ToolDefinition>>(BackgroundSettings)>;
using ReceiptSink = std::function<void(std::string_view kind, const std::map<std::string, std::string>& detail,
                                       bool success, std::optional<std::string> error)>;
using SpendSink = std::function<void(double dollars)>;
// Today's verdict against the cap, counting besides what is booked the cost so far of the runs
// that have not booked theirs yet.
using DailyVerdictProvider = std::function<SpendVerdict(double cap, double unbookedUSD)>;
using CodingEngine = std::function<QCoro::Task<CodingAgent::RunOutcome>(
    std::string prompt, std::filesystem::path projectDir, std::string apiKey, double budgetUSD,
    std::function<void(std::string)> onProgress, CancellationToken cancel)>;
using CodingKeyProvider = std::function<QCoro::Task<std::optional<std::string>>()>;
// The JPEG of the region (the whole main display when absent), or none.
using WatchCapture = std::function<QCoro::Task<std::optional<QByteArray>>(std::optional<Rect>)>;
using WatchEvaluate = std::function<QCoro::Task<LLMResult<WatchAnswer>>(
    BackgroundSettings, std::string condition, QByteArray image, std::shared_ptr<LLMCallControl>)>;
// The memory block for a run's prompt; called on a worker thread.
using MemoryBlock = std::function<std::string(std::string prompt)>;

// Through LLMCompletionService::sendUserMessage: 12,000 output tokens for Opus and Sonnet models,
// else 6,000; 240 s; the on-device stand-in only for a call without tools.
LLMStep modelStep(LLMCompletionService& service);
// The checker: "claude-haiku-4-5" (the "haiku" rung), 150 tokens, 45 s, the picture attached.
WatchEvaluate watchChecker(LLMCompletionService& service);
// The user's own Claude key from the secret store, read off the main thread.
CodingKeyProvider claudeKey(LLMCompletionService& service);
// The built-in tools but the five that start or steer background work (and web search without a
// search key), then the MCP tools of the runtime registry.
ToolsProvider defaultTools();
ReceiptSink receiptLog();
// The shared spend ledger, category brain.
SpendSink spendLedger();
DailyVerdictProvider ledgerVerdict();
CodingEngine codingAgent();
// The memory database when injection is switched on.
MemoryBlock memoryDatabase();
// A screenshot of the region through the program's screen capture, as the model's JPEG.
WatchCapture screenCapture();
// Whether the screen can be captured in this session (the watch tool's permission).
bool screenCaptureAvailable();

}  // namespace BackgroundServices

}  // namespace kestro
