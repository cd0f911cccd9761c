#pragma once
// The run loop of a delegated run: everything after its first model step. The runner prepares
// the run, fills `run->state` (inputs, counters at their first values, step 0 in hand: stepIndex
// 0, isFirstStepReply, pendingUserMessage the task, pendingTurnContext the first step's context,
// stepStartedAt, stepTools), starts the step's ticker and sends step 0; its answer comes here.
//
// Each answer is accounted (time, tokens, price). A final answer ends the loop (once sent back
// when a show-and-tell ask answered without looking); tool calls cut off by the output limit get
// one more step. Otherwise the reply's calls are taken one at a time: skipped after a failure or
// a press, refused with a note for the model (a look too many, a tool found nowhere or withheld,
// a missing permission, a blocked call, a tool the user refused, a confirmed call already done),
// confirmed by the user where the gate asks (a silent question is "no answer" after 30 s), run,
// and written back as one line each; a connected-app call may open a sign-in link and wait in
// the run for the user to connect, and sentences the model wants said are handed to the live
// conversation. At the step's end the lines become the model's next input, and the stops apply:
// a step that keeps failing, an action that changes nothing, the step cap with its
// continuations, the loop bound, the budget with its one grace.
//
// Every way out ends the run with its history, stores and receipt and answers the Outcome:
// after the loop (with the verdict on the final answer and the reveal of a new document), on a
// cancel at any of the places the run checks (calls that already ran keep their receipts and
// lines), or on a model error. The runner then stops the hold-on sentence and the ticker, clears
// the progress label and frees itself (VoiceAgentRunner::endRun), so the loop never does those.
//
// The loop reaches the runner's shared stages as its friend: attemptLLMStep, beginStep,
// stepInput, persistRunHistory, stepReceipt, runReceipt, showProgress, the stores, the scheduler
// and the clock. It checks `runner` after every suspension: a runner that is gone ends the run
// with VoiceAgentRunner::cancelledOutcome() without touching it.

#include <QPointer>

#include <QCoro/QCoroTask>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "app/agent/voice_agent_runner.h"

namespace kestro {

class AgentRunLoop {
 public:
  static QCoro::Task<VoiceAgentRunner::Outcome> afterFirstStep(QPointer<VoiceAgentRunner> runner,
                                                               std::shared_ptr<AgentRun> run,
                                                               LLMResult<LLMReply> firstStep);

 private:
  using Self = QPointer<VoiceAgentRunner>;
  using Run = std::shared_ptr<AgentRun>;
  using Outcome = VoiceAgentRunner::Outcome;
  struct CallInHand;
  // How one call of a reply ended: its entry is in the step's result lines; the run was found
  // cancelled; the runner is gone.
  enum class CallEnd { next, cancelled, gone };

  static QCoro::Task<CallEnd> handleCall(Self runner, Run run, std::size_t position);
  static QCoro::Task<CallEnd> speak(Self runner, Run run, std::size_t position);
  static QCoro::Task<CallEnd> confirmAndRun(Self runner, Run run, CallInHand& call);
  static QCoro::Task<CallEnd> execute(Self runner, Run run, CallInHand& call, bool approved);
  static QCoro::Task<CallEnd> connectLinks(Self runner, Run run, CallInHand& call);
  static QCoro::Task<CallEnd> pointingNotes(Self runner, Run run, CallInHand& call);

  // Waits inside the run while the user signs in to `toolkit`; true once its account is active.
  static QCoro::Task<bool> awaitConnectionInRun(Self runner, Run run, std::optional<std::string> toolkit);
  // A sign-in link for `toolkit` from the integration service's connection tool, or none.
  static QCoro::Task<std::optional<std::string>> mintConnectLink(Self runner, Run run,
                                                                 std::optional<std::string> toolkit);

  // The exits, each with the step count the receipt reports.
  static QCoro::Task<Outcome> exitAfterLoop(Self runner, Run run, int steps);
  static Outcome cancelledExit(VoiceAgentRunner& runner, AgentRun& run, int steps);
  static Outcome errorExit(VoiceAgentRunner& runner, AgentRun& run, const std::string& description);
};

}  // namespace kestro
