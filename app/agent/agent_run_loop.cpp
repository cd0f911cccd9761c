#include "app/agent/agent_run_loop.h"

#include "app/agent/agent_run.h"
#include "core/agent/final_text_rules.h"
#include "core/spend/provider_prices.h"
#include "core/text/text.h"

namespace kestro {

namespace {

using Outcome = VoiceAgentRunner::Outcome;

constexpr std::string_view kStoppedBeforeFinishing = "That run was stopped before it finished.";

std::int64_t millisecondsSince(WallTime from, WallTime to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

// This first loop ends a run with the answer to its first step: a reply's tool calls are not
// carried out, and a reply that only called tools stops as "step_capped".
QCoro::Task<VoiceAgentRunner::Outcome> AgentRunLoop::afterFirstStep(QPointer<VoiceAgentRunner> runner,
                                                                     std::shared_ptr<AgentRun> run,
                                                                     LLMResult<LLMReply> firstStep) {
  if (!runner) co_return VoiceAgentRunner::cancelledOutcome();
  AgentRunState& s = run->state;
  const auto cancelledFinish = [](VoiceAgentRunner& r, AgentRun& a) {
    r.persistRunHistory(a, kStoppedBeforeFinishing, false);
    r.runReceipt(a, "cancelled", a.state.stepIndex, std::nullopt);
    Outcome outcome = VoiceAgentRunner::cancelledOutcome();
    outcome.costUSD = a.state.totals.costUSD;
    return outcome;
  };
  run->stepTicker.cancel();
  const WallTime now = runner->clock().now();
  if (firstStep.ok() || !firstStep.error().isCancelled()) s.totals.llmMs += millisecondsSince(s.stepStartedAt, now);

  if (!firstStep.ok()) {
    if (firstStep.error().isCancelled() || run->cancel.isCancelled()) co_return cancelledFinish(*runner, *run);
    const std::string description = firstStep.error().errorDescription();
    std::string summary = "I hit a problem and couldn't finish: " + description;
    runner->persistRunHistory(*run, summary, false);
    runner->runReceipt(*run, "failed", s.stepIndex, description);
    co_return Outcome{std::move(summary), false, s.totals.costUSD, "failed", std::nullopt};
  }

  const LLMReply& reply = *firstStep;
  if (reply.usage) {
    const LLMUsage& usage = *reply.usage;
    s.totals.inputTokens += usage.totalInputTokens();
    s.totals.outputTokens += usage.outputTokens;
    s.totals.cacheReadTokens += usage.cacheReadTokens;
    s.totals.cacheWriteTokens += usage.cacheCreationTokens;
    s.totals.costUSD += ProviderPrices::anthropicUSD(runner->modelName, usage.nonCachedInputTokens,
                                                     usage.cacheReadTokens, usage.cacheCreationTokens,
                                                     usage.outputTokens);
  }
  if (run->cancel.isCancelled()) co_return cancelledFinish(*runner, *run);

  const int steps = s.stepIndex + 1;
  s.summary = FinalTextRules::stripNarrationStageDirections(reply.text);
  s.runSucceeded = reply.toolCalls.empty() && !s.summary.empty();
  if (!s.runSucceeded) {
    s.summary = "I stopped after " + std::to_string(steps) +
                " steps without finishing — say continue and I'll pick up where I left off.";
  }
  const std::string label = s.runSucceeded ? "finished" : "step_capped";
  runner->persistRunHistory(*run, s.summary, s.runSucceeded);
  runner->runReceipt(*run, label, steps, std::nullopt);
  co_return Outcome{s.summary, s.runSucceeded, s.totals.costUSD, label, std::nullopt};
}

}  // namespace kestro
