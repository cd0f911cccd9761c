#pragma once
// The session's one-shot timers. Each slot holds at most one work item: arming it again cancels
// the item it held. A slot still holds an item after it fired until the session clears it, so
// "a watchdog is armed" reads the same way the session's rules mean it.

#include <functional>

#include "app/base/scheduler.h"

namespace kestro {

class TimerSlot {
 public:
  void arm(Scheduler& scheduler, double seconds, std::function<void()> fn) {
    cancel();
    work_ = scheduler.after(seconds, std::move(fn));
    held_ = true;
    armedSeconds_ = seconds;
  }
  // Cancels the item and empties the slot.
  void cancel() {
    work_.cancel();
    held_ = false;
  }
  // Empties the slot of an item that fired.
  void clear() { held_ = false; }
  bool isHeld() const { return held_; }
  // Held and not fired or cancelled yet.
  bool isPending() const { return held_ && work_.isActive(); }
  // The delay of the last arming.
  double armedSeconds() const { return armedSeconds_; }

 private:
  ScheduledWork work_;
  bool held_ = false;
  double armedSeconds_ = 0;
};

struct SessionTimers {
  TimerSlot sessionIdleEnd;           // 30 s in idle, not typing
  TimerSlot postReplySilenceWatchdog; // 12 s after a start, 5 s after answers and speech
  TimerSlot typingIdle;               // 30 s without an edit while typing
  TimerSlot confirmationTimeout;      // 25 s for a yes or no
  TimerSlot followUpListen;           // the 0.1 s narration poll
  TimerSlot speakingHold;             // an answer's time on screen
  TimerSlot errorRecovery;            // 2.5 s after a failure, then its quiet end
  TimerSlot slowReply;                // a model step's words awaited
  TimerSlot passingNotice;            // a notice told in passing
  TimerSlot hudLinger;                // 2.5 s after a session
};

}  // namespace kestro
