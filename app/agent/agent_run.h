#pragma once
// One delegated run in progress, shared by the runner's stages and the run loop: its state record,
// the caller's cancellation token, the control that aborts its model call in flight, and the side
// work it started (the hold-on sentence, the progress ticker of the step in hand, the step's
// first-delta latch). Main thread only; the latch alone is touched from the model service's
// thread, through the shared pointer the step's text callback holds.

#include <memory>

#include "app/base/cancellation_token.h"
#include "app/base/scheduler.h"
#include "app/logs/first_delta_latch.h"
#include "core/agent/agent_run_state.h"

namespace kestro {

class LLMCallControl;

struct AgentRun {
  AgentRunState state;
  CancellationToken cancel;                      // the caller's; checked where the run checks
  std::shared_ptr<LLMCallControl> modelControl;  // cancelled with `cancel`
  ScheduledWork holdOnNarration;                 // "Taking a look at your screen now." after 7 s
  ScheduledWork stepTicker;                      // the progress labels of the step in hand
  std::shared_ptr<FirstDeltaLatch> firstDeltaLatch;

  // A run that is let go of (its runner gone mid-run) leaves no timer behind.
  ~AgentRun() {
    holdOnNarration.cancel();
    stepTicker.cancel();
  }
};

}  // namespace kestro
