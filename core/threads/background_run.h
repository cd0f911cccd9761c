#pragma once
// The bookkeeping of one background agent run that does not need the running program: its step
// and output caps, its budget with the one-time grace, the repetition and failure counts that
// stop a run going nowhere, the texts that stand for tool calls in its history and the texts it
// ends with, and its receipt.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/agent/run_step_rules.h"
#include "core/llm/llm_usage.h"
#include "core/threads/agent_thread.h"

namespace kestro::BackgroundRun {

inline constexpr int maxSteps = 20;
inline constexpr int failureLimit = 3;
inline constexpr int repeatLimit = 3;
inline constexpr double requestTimeoutSeconds = 240;
inline constexpr double graceFactor = 1.5;
inline constexpr double graceCeilingUSD = 10.0;
inline constexpr std::size_t historyTurnLimit = 12000;
inline constexpr std::size_t failureTextLimit = 4000;
inline constexpr std::size_t failureQuoteLimit = 160;
inline constexpr const char* defaultModel = "claude-haiku-4-5";

// The step cap setting kept within 1...20.
int stepCap(int setting);
// 12,000 output tokens for an Opus or Sonnet model ("claude-haiku-4-5" when absent), else 6,000.
int outputCap(const std::optional<std::string>& model);
// The dollars of one reply on `model`.
double cost(const LLMUsage& usage, std::string_view model);

// The per-run budget: 0 or less is none. Once the cost reaches it, a run that has had a
// successful call, has not used its grace and is not failing may go on with the budget raised to
// the smaller of 1.5 × budget and $10.
class Budget {
 public:
  explicit Budget(double dollars) : dollars_(dollars) {}
  enum class Verdict { goOn, goOnWithGrace, stop };
  Verdict check(double cost, int successfulCalls, int failureCount);
  double dollars() const { return dollars_; }

 private:
  double dollars_;
  bool graceUsed_ = false;
};

// How often the latest successful call repeated without progress, and how often one tool failed
// in a row.
class ProgressWatch {
 public:
  // A successful call: its signature, result, tool name and whether its tool is exempt.
  void succeeded(const std::string& signature, const std::string& result, const std::string& tool, bool pollingExempt);
  void failed(const std::string& tool, const std::string& message);

  int repeatCount() const { return repeatCount_; }
  int failureCount() const { return failureCount_; }
  const std::optional<std::string>& lastFailedTool() const { return lastFailedTool_; }
  const std::string& lastFailureMessage() const { return lastFailureMessage_; }
  const std::string& repeatedTool() const { return repeatedTool_; }

 private:
  int failureCount_ = 0;
  std::optional<std::string> lastFailedTool_;
  std::string lastFailureMessage_;
  int repeatCount_ = 0;
  std::optional<std::string> lastSignature_;
  std::string lastResult_;
  std::string repeatedTool_;
};

// The texts that stand for a tool call in the run's history.
std::string returnedText(std::string_view tool, std::string_view result);
std::string failedText(std::string_view tool, std::string_view result);
std::string notAvailableText(std::string_view tool);
std::string needsConfirmationText(std::string_view tool);
std::string skippedText(std::string_view tool);
inline constexpr const char* outputLimitTurn =
    "(output limit hit \u2014 the tool call arguments were cut off before they were complete. Emit shorter content "
    "this step, or split the work into smaller pieces across steps. Do not retry the identical call.)";
std::string continueMessage(int step);

// The ways a run ends, as its receipt names them.
enum class Outcome {
  finished,
  budgetCapped,
  runBudgetCapped,
  dailyBudgetCapped,
  outputCapped,
  stepCapped,
  loopDetected,
  toolFailed,
  failed,
  cancelled
};
std::string_view outcomeLabel(Outcome outcome);
// finished for "finished"; failed for "budget_capped" and "failed"; stopped otherwise.
AgentThread::Status status(Outcome outcome);

// The results a run ends with.
inline constexpr const char* dailyRefusalText =
    "Daily budget reached \u2014 this background task didn't run. Wait until tomorrow, or add your own API key in "
    "Settings \u2192 Brain & Search to keep going.";
inline constexpr const char* dailyStopText =
    "Stopped \u2014 today's budget was reached while this task ran. Wait until tomorrow, or add your own API key "
    "in Settings \u2192 Brain & Search to keep going.";
inline constexpr const char* outputLimitStopText =
    "Stopped \u2014 the content being generated kept exceeding the output limit. Ask for it in smaller pieces.";
inline constexpr const char* cutOffNote = "\n\n(That answer was cut off by the output limit \u2014 ask again to continue.)";
inline constexpr const char* graceLabel = "Almost there \u2014 allowing a little extra budget to finish\u2026";
std::string runBudgetStopText(double budget);
std::string toolFailedText(std::string_view tool, std::string_view message);
std::string loopDetectedText(std::string_view tool);
std::string stepCappedText(int stepCap);
std::string failedRunText(std::string_view errorDescription);

// The figures of a "bg_agent_run" receipt: those of a delegated run, and the run's steps.
struct Totals {
  int steps = 0;
  std::int64_t durationMs = 0;
  std::string model;
  RunStepRules::RunTotals used;

  // Adds one reply's usage and its cost on the run's model.
  void add(const LLMUsage& usage);
};
std::map<std::string, std::string> runReceipt(std::string_view threadID, Outcome outcome, const Totals& totals);

}  // namespace kestro::BackgroundRun
