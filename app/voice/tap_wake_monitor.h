#pragma once
// Modifier-key gestures anywhere on the desktop: two quick taps of Option (either Alt key) start
// a session, three end it, one interrupts the assistant while it speaks or stops a running
// delegated task; two taps of Control toggle typing mode; with push-to-talk on, holding Option is
// a push-to-talk turn; holding the second tap of a double tap starts the session at once and
// carries the hold into a push-to-talk turn.
//
// The monitor decides nothing about sessions: it reads gates and fires callbacks that the owner
// installs. Callbacks are queued on the main thread (through the scheduler), never run inside
// the event handling; gates are asked synchronously. Every timer runs on the scheduler.
//
// Capture: a keyboard tap (platform/key_tap.h) delivers the events; while none can be made, an
// application event filter sees the keys of Kestro's own windows. While the status menu is open
// and there is no main tap, a second tap takes over. A watchdog every 30 s reinstalls a missing
// or broken tap, re-enables a disabled one, and restarts the capture when modifier changes were
// seen that never reached the monitor; each repair is a "wake_monitor" receipt.
//
// Main thread only.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "core/settings/tap_wake_key.h"
#include "core/voice/wake_gesture.h"
#include "platform/key_tap.h"

class QObject;

namespace kestro {

class TapWakeMonitor {
 public:
  using ReceiptDetail = std::map<std::string, std::string>;

  struct Services {
    Scheduler& scheduler;
    const Clock& clock;
    platform::KeyTapService& keys;
    // Writes one receipt (kind "wake_monitor", success, no error): the shell's receipt log.
    std::function<void(std::string_view kind, const ReceiptDetail& detail)> receipt;
    // Appends a line to the debug file log.
    std::function<void(std::string_view line)> debugLog;
    // Install the application event filter for Kestro's own windows (off in tests without Qt).
    bool useApplicationEventFilter = true;
  };

  // Seconds; every comparison is strict.
  static constexpr double bounce = 0.05;
  static constexpr double tapGap = 0.45;
  static constexpr double sequenceWindow = 0.8;
  static constexpr double startDelay = 0.35;
  static constexpr double repeatCooldown = 1.2;
  static constexpr double crossCooldown = 0.75;
  static constexpr double typingToggleCooldown = 0.3;
  static constexpr double holdThreshold = 0.25;
  static constexpr double carryOverDeadlineSeconds = 8.0;
  static constexpr double carryOverPoll = 0.05;
  static constexpr double maximumHold = 30.0;
  static constexpr double watchdogInterval = 30.0;

  TapWakeMonitor(Services services, std::function<void()> onStart, std::function<void()> onEnd);
  // Removes the taps, the event filter and every timer first.
  ~TapWakeMonitor();
  TapWakeMonitor(const TapWakeMonitor&) = delete;
  TapWakeMonitor& operator=(const TapWakeMonitor&) = delete;

  // ---- Callbacks and gates; an absent gate answers false (actionsSuppressed too).
  std::function<void()> onStart;
  std::function<void()> onEnd;
  std::function<void(WakeGesture)> onGestureObserved;
  // True: gestures are only observed (no start, end, interrupt, typing toggle, likely start,
  // delegation stop or carry-over); push-to-talk callbacks are not affected.
  std::function<bool()> actionsSuppressed;
  std::function<void()> onInterrupt;
  std::function<bool()> interruptGate;
  std::function<void()> onDelegationStop;
  std::function<bool()> delegationStopGate;
  std::function<void()> onLikelyStart;
  std::function<bool()> endGate;
  std::function<void()> onTypeStart;
  std::function<bool()> pushToTalkActive;
  std::function<void()> onPTTBegin;
  std::function<void()> onPTTEnd;
  std::function<void()> onPTTCancel;
  std::function<bool()> pttSessionReady;

  // ---- Capture
  // (Re)starts capture: event filter, main tap, the 30 s watchdog.
  void start();
  // Stops capture and every recognizer timer; a hold in progress is cancelled.
  void stop();
  // Stop and start when nothing is in flight and the keyboard was quiet for 2 s; otherwise
  // again 2.5 s later. A reason writes a "self_healed" receipt once done.
  void restart(std::optional<std::string> healReason);
  void beginMenuTrackingCapture();
  void endMenuTrackingCapture();

  // ---- State, for the owner and tests
  TapWakeKey wakeKey() const { return wakeKey_; }
  bool hasWakeTap() const { return wakeTap_ != nullptr; }
  const platform::KeyTap* wakeTap() const { return wakeTap_.get(); }
  bool hasMenuTap() const { return menuTap_ != nullptr; }
  bool menuTapActive() const { return menuTapActive_; }
  bool isWatchdogRunning() const { return watchdogTimer_.isActive(); }
  bool hasEventFilter() const { return filter_ != nullptr; }
  bool isPTTHolding() const { return pttHolding_; }
  bool isCarryOverPending() const { return carryOverPending_; }
  std::uint64_t deliveredFlagsChangedCount() const { return deliveredFlagsChangedCount_; }

  // Hands one captured event to the recognizer (the taps and the event filter call it).
  void handleEvent(const platform::KeyTapEvent& event);

  // ---- The desktop's own shortcuts, where no client sees another's keys (a Wayland session).
  // The talk shortcut stands for the wake key: a press is a tap (two quickly open a session,
  // three end it, one interrupts), held it is push-to-talk, and a held second press carries into
  // a held turn. The type shortcut is a Control double tap. No keyboard trust is needed: the
  // desktop tells these.
  void talkShortcutPressed();
  void talkShortcutReleased();
  void typeShortcutPressed();
  // `kestro --talk`, which a desktop's shortcut runs when it is pressed, long before it is let
  // go: opens a session when nothing runs that an end gesture would end (its held turn, where the
  // session takes one, opening at once), else ends it; in push-to-talk mode it begins the held
  // turn, and the next one commits it. While the assistant speaks it interrupts it; during a
  // delegated task it stops the task.
  void talkCommand();

 private:
  class EventFilter;
  using Time = MonoTime;

  Time now() const { return services_.clock.monotonicNow(); }
  static double secondsSince(std::optional<Time> then, Time now);
  bool gate(const std::function<bool()>& g) const { return g && g(); }
  bool suppressed() const { return gate(actionsSuppressed); }
  // Queued on the main thread; the callback is read from the monitor when it runs.
  void queue(std::function<void()> TapWakeMonitor::*callback);
  void observe(WakeGesture gesture);
  void wakeLog(std::string_view message);
  void systemLog(std::string_view message);

  void handleFlagsChanged(const platform::KeyTapEvent& event);
  void handleControlFlagsChanged(const platform::KeyTapEvent& event);
  void wakeKeyPressed();
  void wakeKeyReleased(bool pushToTalk);
  void toggleTyping(Time at);
  void registerTap(Time at);
  void fireStart();
  void fireEnd();
  void handlePTTPress();
  void handlePTTRelease();
  void pttResetIdle();
  void armMaxHoldWatchdog();
  void armSecondTapHoldDetect();
  void fireSecondTapHold();
  void pollCarryOverReady();
  void promoteCarryOverToHold();
  void resetTapSequence();
  void cancelSecondTapCarry();
  bool optionHeldNow() const;

  bool installWakeTap();
  void removeWakeTap();
  void watchdogTick();
  bool isIdle() const;
  void logHealReceipt(const std::optional<std::string>& reason);

  Services services_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // Push-to-talk and carry-over
  bool pttKeyDown_ = false;
  bool pttHolding_ = false;
  ScheduledWork pttHoldTimer_;
  ScheduledWork pttMaxHoldTimer_;
  ScheduledWork secondTapHoldWork_;
  bool secondTapHeld_ = false;
  bool carryOverPending_ = false;
  Time carryOverDeadline_{};
  // The desktop's talk shortcut is down; a held turn `kestro --talk` began is open.
  bool talkShortcutHeld_ = false;
  bool talkCommandHold_ = false;

  // Capture
  std::unique_ptr<EventFilter> filter_;
  ScheduledWork watchdogTimer_;
  Time lastEventSeenAt_;
  std::uint64_t deliveredFlagsChangedCount_ = 0;
  std::optional<std::uint32_t> lastTickSystemFlagsCounter_;
  std::uint64_t lastTickDeliveredCount_ = 0;
  std::unique_ptr<platform::KeyTap> wakeTap_;
  std::unique_ptr<platform::KeyTap> menuTap_;
  bool menuTapActive_ = false;

  // Sequences
  std::vector<Time> tapTimes_;
  std::vector<Time> typeTapTimes_;
  std::optional<Time> lastTypeToggle_;
  ScheduledWork pendingStartWork_;
  std::optional<Time> lastStart_;
  std::optional<Time> lastEnd_;
  const TapWakeKey wakeKey_ = TapWakeKey::eitherOption;
  const std::set<std::uint16_t> controlKeyCodes_{WakeKeyCode::leftControl, WakeKeyCode::rightControl};
};

}  // namespace kestro
