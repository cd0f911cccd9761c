/*
 * Holds the decisions and texts of a background run as plain functions and small state holders,
 * with no I/O. Two objects carry state between steps: the budget, which can raise its own limit,
 * and the progress watch, which counts repeats and failures. The watch's failure count is an input
 * to the budget check, so a result has to be recorded before the budget is asked. An outcome is
 * turned both into a thread status and into a receipt label, and the receipt takes its figures
 * from the totals added up reply by reply.
 */
#include "core/threads/background_run.h"

#include <algorithm>

#include "core/automation/ax_snapshot.h"
#include "core/spend/provider_prices.h"
#include "core/text/text.h"
#include "core/tools/tool_output_budget.h"

namespace kestro::BackgroundRun {

int stepCap(int setting) { return std::clamp(setting, 1, maxSteps); }

// Matching by prefix lets any version of a family qualify: "claude-opus-4-8" gets 12,000. With no
// model the default name is tested in the same way and gets 6,000.
int outputCap(const std::optional<std::string>& model) {
  const std::string_view name = model ? std::string_view(*model) : std::string_view(defaultModel);
  return text::startsWith(name, "claude-opus") || text::startsWith(name, "claude-sonnet") ? 12000 : 6000;
}

double cost(const LLMUsage& usage, std::string_view model) {
  // The three kinds of input tokens are passed apart, not as one sum, so that each can be priced
  // on its own.
  return ProviderPrices::anthropicUSD(model, usage.nonCachedInputTokens, usage.cacheReadTokens,
                                      usage.cacheCreationTokens, usage.outputTokens);
}

// With a budget of $1.00, a cost of $1.05 and one success, the limit becomes $1.50 and the run
// goes on with grace. Later checks compare with $1.50, and reaching that stops the run because the
// grace is spent.
Budget::Verdict Budget::check(double cost, int successfulCalls, int failureCount) {
  if (dollars_ <= 0 || cost < dollars_) return Verdict::goOn;
  if (successfulCalls > 0 && !graceUsed_ && failureCount < failureLimit) {
    // The limit is raised before the cost is compared with it, so a run already past the raised
    // limit stops with `dollars()` giving the raised figure: $1.60 against $1.00 stops at $1.50.
    dollars_ = std::min(graceFactor * dollars_, graceCeilingUSD);
    if (cost < dollars_) {
      graceUsed_ = true;
      return Verdict::goOnWithGrace;
    }
  }
  return Verdict::stop;
}

// `repeatCount_` counts the calls in the current streak, the first one included, so three
// identical calls give 3. Any success also ends the failure streak, whichever tool it came from.
void ProgressWatch::succeeded(const std::string& signature, const std::string& result, const std::string& tool,
                              bool pollingExempt) {
  failureCount_ = 0;
  lastFailedTool_.reset();
  const bool sameResult = result == lastResult_ && !pollingExempt;
  // A short result carrying the marker counts as no change even if its text differs from the last
  // one. The byte size is tested first because a string under 400 bytes can't hold 400 characters,
  // which saves counting them.
  const bool markerOnly = text::contains(result, unchangedFoldMarker) &&
                          (result.size() < 400 || text::characterCount(result) < 400);
  const bool noChange = sameResult || markerOnly;
  if (lastSignature_ && *lastSignature_ == signature) {
    // The first call of a streak usually left the count at 0, since nothing was known to repeat
    // yet. Lifting it to 1 before adding counts that call too: 0 becomes 2, then 3.
    if (sameResult) repeatCount_ = std::max(repeatCount_, 1) + 1;
    else if (markerOnly) repeatCount_ += 1;
    else repeatCount_ = 0;
  } else {
    // A new signature starts a new streak, but a call that brought nothing new already counts as
    // its first.
    repeatCount_ = noChange ? 1 : 0;
  }
  lastSignature_ = signature;
  lastResult_ = result;
  repeatedTool_ = tool;
}

void ProgressWatch::failed(const std::string& tool, const std::string& message) {
  // Only failures of the same tool in a row add up: A, B, B gives 1, 1, 2.
  failureCount_ = lastFailedTool_ && *lastFailedTool_ == tool ? failureCount_ + 1 : 1;
  lastFailedTool_ = tool;
  lastFailureMessage_ = message;
  // Forgetting the signature makes the next success start a new streak, even if it is the same
  // call as before the failure.
  lastSignature_.reset();
  repeatCount_ = 0;
}

std::string returnedText(std::string_view tool, std::string_view result) {
  return "(" + std::string(tool) + " returned)\n" + std::string(result);
}

std::string failedText(std::string_view tool, std::string_view result) {
  return "(" + std::string(tool) + " failed: " +
         ToolOutputBudget::clip(result, static_cast<std::int64_t>(failureTextLimit)) + ")";
}

std::string notAvailableText(std::string_view tool) {
  return "(tool " + std::string(tool) + " is not available to background tasks and was not run)";
}

std::string needsConfirmationText(std::string_view tool) {
  return "(" + std::string(tool) +
         " needs the user's confirmation and cannot run in a background task. Do not retry it \u2014 accomplish the "
         "goal a read-only way if you can, otherwise state that this step needs the user.)";
}

std::string skippedText(std::string_view tool) {
  return "(skipped " + std::string(tool) +
         " \u2014 an earlier tool in this batch did not run to success; re-plan from the results above)";
}

std::string continueMessage(int step) { return "(continue " + std::to_string(step) + ")"; }

std::string_view outcomeLabel(Outcome outcome) {
  switch (outcome) {
    case Outcome::finished: return "finished";
    case Outcome::budgetCapped: return "budget_capped";
    case Outcome::runBudgetCapped: return "run_budget_capped";
    case Outcome::dailyBudgetCapped: return "daily_budget_capped";
    case Outcome::outputCapped: return "output_capped";
    case Outcome::stepCapped: return "step_capped";
    case Outcome::loopDetected: return "loop_detected";
    case Outcome::toolFailed: return "tool_failed";
    case Outcome::failed: return "failed";
    case Outcome::cancelled: return "cancelled";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new outcome lacks a label.
  return "failed";
}

AgentThread::Status status(Outcome outcome) {
  switch (outcome) {
    case Outcome::finished: return AgentThread::Status::finished;
    case Outcome::budgetCapped:
    case Outcome::failed: return AgentThread::Status::failed;
    case Outcome::cancelled: return AgentThread::Status::cancelled;
    // The remaining caps, the detected loop and the failing tool all end as stopped. A newly added
    // outcome lands here too unless it gets its own case.
    default: return AgentThread::Status::stopped;
  }
}

std::string runBudgetStopText(double budget) {
  return "Stopped \u2014 this task reached its per-task budget ($" + text::fixedDecimals(budget, 2) +
         "). Ask again to continue, or raise the per-task budget in Settings.";
}

std::string toolFailedText(std::string_view tool, std::string_view message) {
  return "Stopped \u2014 one step keeps failing: " + std::string(tool) + ": " +
         text::prefix(message, failureQuoteLimit) + ". Ask again with a different approach, or handle that step yourself.";
}

std::string loopDetectedText(std::string_view tool) {
  return "Stopped \u2014 repeating " + std::string(tool) +
         " kept returning the same result without making progress. Ask again with a different approach.";
}

std::string stepCappedText(int stepCap) {
  return "Stopped after " + std::to_string(stepCap) + " steps without a final answer \u2014 ask again to continue.";
}

std::string failedRunText(std::string_view errorDescription) {
  return "Background task failed: " + std::string(errorDescription);
}

// Needs `model` to be set first, since the cost is worked out here for each reply. Steps and
// duration are not touched and are the caller's to fill in.
void Totals::add(const LLMUsage& usage) {
  used.inputTokens += usage.totalInputTokens();
  used.outputTokens += usage.outputTokens;
  used.cacheReadTokens += usage.cacheReadTokens;
  used.cacheWriteTokens += usage.cacheCreationTokens;
  used.costUSD += cost(usage, model);
}

std::map<std::string, std::string> runReceipt(std::string_view threadID, Outcome outcome, const Totals& totals) {
  std::map<std::string, std::string> detail =
      RunStepRules::runReceiptDetail(outcomeLabel(outcome), totals.steps, totals.durationMs, totals.used, totals.model);
  // The thread's id is added to the shared receipt fields, and would replace a field already named
  // "task".
  detail["task"] = std::string(threadID);
  return detail;
}

}  // namespace kestro::BackgroundRun
