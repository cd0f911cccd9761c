#pragma once
// The run loop of a delegated run: everything after its first model step. The runner prepares
// the run, fills `run->state` (inputs, counters at their first values, step 0 in hand: stepIndex
// 0, isFirstStepReply, pendingUserMessage the task, pendingTurnContext the first step's context,
// stepStartedAt, stepTools), starts the step's ticker and sends step 0; its answer comes here:
//   - a reply: the loop accounts it, runs its tool calls and sends the next steps;
//   - an error: the error finish;
//   - the cancelled transport error (LLMCompletionError::isCancelled): the run was cancelled
//     before step 0 was sent (stepIndex 0, nothing accounted) or while it ran; the cancelled
//     finish.
// The loop ends the run with its receipt and history and answers the Outcome; the runner then
// stops the hold-on sentence and the ticker, clears the progress label and frees itself
// (VoiceAgentRunner::endRun), so the loop never does those.
//
// The loop reaches the runner's shared stages as its friend: attemptLLMStep, beginStep,
// stepInput, persistRunHistory, stepReceipt, runReceipt, showProgress, the stores, the scheduler
// and the clock. It checks `runner` after every suspension: a runner that is gone ends the run
// with VoiceAgentRunner::cancelledOutcome() without touching it.

#include <QPointer>

#include <QCoro/QCoroTask>

#include <memory>

#include "app/agent/voice_agent_runner.h"

namespace kestro {

class AgentRunLoop {
 public:
  static QCoro::Task<VoiceAgentRunner::Outcome> afterFirstStep(QPointer<VoiceAgentRunner> runner,
                                                               std::shared_ptr<AgentRun> run,
                                                               LLMResult<LLMReply> firstStep);
};

}  // namespace kestro
