/*
 * Turns modifier key events into wake gestures: a double tap of the wake key starts, a triple tap
 * ends, a hold talks, and a double tap of Control toggles typing. Events come from a key tap, or
 * from an application event filter while there is none, and pass through handleEvent; desktop
 * shortcuts and the talk command join further down and share the same state. Decisions mostly
 * leave as callbacks queued on the scheduler, once gates and cooldowns allow them. A watchdog
 * timer repairs a tap that has stopped delivering.
 */
#include "app/voice/tap_wake_monitor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLoggingCategory>

#include <cmath>
#include <limits>

#include "core/text/text.h"

namespace kestro {

namespace {

Q_LOGGING_CATEGORY(wakeCategory, "kestro.wake")

constexpr std::string_view kPrefix = "[Kestro][wake] ";

using platform::KeyTapEvent;
using platform::CommandKeyFlag;
using platform::ControlKeyFlag;
using platform::OptionKeyFlag;
using platform::ShiftKeyFlag;

// X keysyms of the modifier keys, as Qt reports them in nativeVirtualKey() on X11.
struct NativeModifier {
  std::uint32_t keysym;
  std::uint16_t code;
  std::uint32_t flag;
};
constexpr NativeModifier kNativeModifiers[] = {
    {0xffe9, WakeKeyCode::leftOption, OptionKeyFlag},      // Alt_L
    {0xffe7, WakeKeyCode::leftOption, OptionKeyFlag},      // Meta_L
    {0xffea, WakeKeyCode::rightOption, OptionKeyFlag},     // Alt_R
    {0xffe8, WakeKeyCode::rightOption, OptionKeyFlag},     // Meta_R
    {0xfe03, WakeKeyCode::rightOption, OptionKeyFlag},     // ISO_Level3_Shift (AltGr)
    {0xffe3, WakeKeyCode::leftControl, ControlKeyFlag},    // Control_L
    {0xffe4, WakeKeyCode::rightControl, ControlKeyFlag},   // Control_R
    {0xffe1, platform::KeyTapCode::leftShift, ShiftKeyFlag},
    {0xffe2, platform::KeyTapCode::rightShift, ShiftKeyFlag},
    {0xffeb, platform::KeyTapCode::leftCommand, CommandKeyFlag},   // Super_L
    {0xffec, platform::KeyTapCode::rightCommand, CommandKeyFlag},  // Super_R
};

// The native keysym is tried first because it tells left from right, which Qt::Key_Alt and its
// like do not. The fallback takes those as the left key; its keysym of 0 is not read by the
// caller.
std::optional<NativeModifier> modifierOf(const QKeyEvent& key) {
  for (const auto& m : kNativeModifiers)
    if (key.nativeVirtualKey() == m.keysym) return m;
  switch (key.key()) {
    case Qt::Key_Alt: return NativeModifier{0, WakeKeyCode::leftOption, OptionKeyFlag};
    case Qt::Key_AltGr: return NativeModifier{0, WakeKeyCode::rightOption, OptionKeyFlag};
    case Qt::Key_Control: return NativeModifier{0, WakeKeyCode::leftControl, ControlKeyFlag};
    case Qt::Key_Shift: return NativeModifier{0, platform::KeyTapCode::leftShift, ShiftKeyFlag};
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return NativeModifier{0, platform::KeyTapCode::leftCommand, CommandKeyFlag};
    case Qt::Key_Super_R: return NativeModifier{0, platform::KeyTapCode::rightCommand, CommandKeyFlag};
    default: return std::nullopt;
  }
}

std::uint32_t flagsOf(Qt::KeyboardModifiers modifiers) {
  std::uint32_t flags = 0;
  if (modifiers & Qt::ShiftModifier) flags |= ShiftKeyFlag;
  if (modifiers & Qt::ControlModifier) flags |= ControlKeyFlag;
  if (modifiers & (Qt::AltModifier | Qt::GroupSwitchModifier)) flags |= OptionKeyFlag;
  if (modifiers & Qt::MetaModifier) flags |= CommandKeyFlag;
  return flags;
}

std::string milliseconds(double seconds) {
  if (!std::isfinite(seconds)) return "inf";
  return text::fixedDecimals(seconds * 1000, 0);
}

}  // namespace

// The keys of Kestro's own windows, as the application sees them: the stand-in for a tap while
// none can be made.
class TapWakeMonitor::EventFilter final : public QObject {
 public:
  explicit EventFilter(TapWakeMonitor& monitor) : monitor_(monitor) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
  }
  ~EventFilter() override {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
  }

 protected:
  // Answers false on every path: the filter only watches, and the application still gets its keys.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    // A key event travels on from its window to the focused widget: it is seen once, at the window.
    if (!watched || !watched->isWindowType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat()) return false;
    // With a tap in place, the same key would be counted from two sources.
    if (monitor_.menuTapActive_ || monitor_.wakeTap_) return false;
    const bool pressed = event->type() == QEvent::KeyPress;
    std::uint32_t flags = flagsOf(key->modifiers());
    if (auto modifier = modifierOf(*key)) {
      // Qt's modifiers may not yet reflect the key that is changing, so its own flag is forced: on
      // at a press, off at a release. Pressing Alt alone thus turns 0 into OptionKeyFlag, which
      // the recognizer reads as a press.
      flags = pressed ? (flags | modifier->flag) : (flags & ~modifier->flag);
      monitor_.handleEvent(KeyTapEvent{KeyTapEvent::Type::flagsChanged, modifier->code, flags});
    } else if (pressed) {
      monitor_.handleEvent(KeyTapEvent{KeyTapEvent::Type::keyDown, platform::KeyTapCode::other, flags});
    }
    return false;
  }

 private:
  TapWakeMonitor& monitor_;
};

TapWakeMonitor::TapWakeMonitor(Services services, std::function<void()> start, std::function<void()> end)
    : onStart(std::move(start)), onEnd(std::move(end)), services_(std::move(services)) {
  lastEventSeenAt_ = now();
}

TapWakeMonitor::~TapWakeMonitor() {
  *alive_ = false;
  watchdogTimer_.cancel();
  pendingStartWork_.cancel();
  pttHoldTimer_.cancel();
  pttMaxHoldTimer_.cancel();
  secondTapHoldWork_.cancel();
  wakeTap_.reset();
  menuTap_.reset();
  filter_.reset();
}

// Something that never happened counts as infinitely long ago, so it passes each cooldown test
// without a special case.
double TapWakeMonitor::secondsSince(std::optional<Time> then, Time at) {
  if (!then) return std::numeric_limits<double>::infinity();
  return std::chrono::duration<double>(at - *then).count();
}

// The callback is looked up when the work runs, not when it is queued, so one replaced or cleared
// meanwhile is respected. Going through the scheduler lets the recognizer finish changing its
// state before outside code can call back into it. Work outliving the monitor finds the weak
// pointer expired and returns.
void TapWakeMonitor::queue(std::function<void()> TapWakeMonitor::*callback) {
  std::weak_ptr<bool> alive = alive_;
  services_.scheduler.after(0, [this, alive, callback] {
    if (!alive.lock()) return;
    if (auto& fn = this->*callback) fn();
  });
}

void TapWakeMonitor::observe(WakeGesture gesture) {
  if (!onGestureObserved) return;
  // The function is copied, so this work never touches the monitor and needs no check that it is
  // alive.
  services_.scheduler.after(0, [fn = onGestureObserved, gesture] { fn(gesture); });
}

void TapWakeMonitor::systemLog(std::string_view message) {
  const std::string line = std::string(kPrefix) + std::string(message);
  qCInfo(wakeCategory, "%s", line.c_str());
}

void TapWakeMonitor::wakeLog(std::string_view message) {
  systemLog(message);
  if (services_.debugLog) services_.debugLog(std::string(kPrefix) + std::string(message));
}

// ---- Recognizer -------------------------------------------------------------------------

void TapWakeMonitor::handleEvent(const KeyTapEvent& event) {
  lastEventSeenAt_ = now();
  if (event.type == KeyTapEvent::Type::keyDown) {
    // Typing any ordinary key between taps breaks a sequence.
    tapTimes_.clear();
    typeTapTimes_.clear();
    return;
  }
  ++deliveredFlagsChangedCount_;
  handleFlagsChanged(event);
}

bool TapWakeMonitor::optionHeldNow() const {
  // A held desktop shortcut or a talk command may leave no trace in the modifier flags, so both
  // count as held here.
  if (talkShortcutHeld_ || talkCommandHold_) return true;
  return (services_.keys.currentModifierFlags() & OptionKeyFlag) != 0;
}

void TapWakeMonitor::handleFlagsChanged(const KeyTapEvent& event) {
  if (!services_.keys.isTrusted()) return;
  if (controlKeyCodes_.contains(event.keyCode)) {
    handleControlFlagsChanged(event);
    return;
  }
  if (!matches(wakeKey_, event.keyCode)) return;
  // A modifier event does not say up or down; the missing flag does. This test comes before the
  // chord test so that letting the key go with Shift still down ends a hold normally instead of
  // cancelling it.
  if (!(event.flags & OptionKeyFlag)) {
    wakeKeyReleased(gate(pushToTalkActive));
    return;
  }
  if (event.flags & (ShiftKeyFlag | ControlKeyFlag | CommandKeyFlag)) {
    // Option as part of a chord never counts.
    resetTapSequence();
    cancelSecondTapCarry();
    pttResetIdle();
    return;
  }
  wakeKeyPressed();
}

void TapWakeMonitor::wakeKeyPressed() {
  const bool pushToTalk = gate(pushToTalkActive);
  if (carryOverPending_) return;
  observe(WakeGesture::optionSingle);
  // The interruption does not use the press up: it goes on to count as a tap or begin a hold.
  if (gate(interruptGate) && !suppressed()) queue(&TapWakeMonitor::onInterrupt);
  if (pushToTalk) handlePTTPress();
  else registerTap(now());
}

void TapWakeMonitor::wakeKeyReleased(bool pushToTalk) {
  secondTapHeld_ = false;
  secondTapHoldWork_.cancel();
  if (carryOverPending_) {
    carryOverPending_ = false;  // releasing the key abandons the carry-over
    return;
  }
  // In plain tap mode the release means nothing, as the tap was counted at the press. The two
  // flags keep a hold closable when push-to-talk mode ended while the key was down.
  if (!pushToTalk && !pttKeyDown_ && !pttHolding_) return;
  handlePTTRelease();
}

void TapWakeMonitor::talkShortcutPressed() {
  lastEventSeenAt_ = now();
  if (talkShortcutHeld_) return;  // the desktop repeats a held shortcut
  talkShortcutHeld_ = true;
  wakeKeyPressed();
}

void TapWakeMonitor::talkShortcutReleased() {
  lastEventSeenAt_ = now();
  if (!talkShortcutHeld_) return;
  talkShortcutHeld_ = false;
  wakeKeyReleased(gate(pushToTalkActive));
}

void TapWakeMonitor::typeShortcutPressed() {
  lastEventSeenAt_ = now();
  toggleTyping(now());
}

// A command has no release, so it acts as a switch. In push-to-talk mode it commits a running hold
// or opens one; otherwise it interrupts, stops the delegation, ends or starts, whichever comes
// first in that order.
void TapWakeMonitor::talkCommand() {
  lastEventSeenAt_ = now();
  observe(WakeGesture::optionSingle);
  if (carryOverPending_ && talkCommandHold_) {
    // The last command's session has taken no held turn yet: no turn waits for it any more.
    carryOverPending_ = false;
    talkCommandHold_ = false;
  }
  if (gate(pushToTalkActive)) {
    if (pttHolding_) {
      talkCommandHold_ = false;
      handlePTTRelease();
    } else {
      // Held until the next command (or the longest hold), as if the key were down.
      talkCommandHold_ = true;
      promoteCarryOverToHold();
    }
    return;
  }
  if (gate(interruptGate) && !suppressed()) {
    queue(&TapWakeMonitor::onInterrupt);
    return;
  }
  if (gate(delegationStopGate) && !suppressed()) {
    systemLog("talk command during delegation \u2192 full walkthrough stop");
    queue(&TapWakeMonitor::onDelegationStop);
    return;
  }
  resetTapSequence();
  if (gate(endGate)) {
    fireEnd();
    return;
  }
  fireStart();
  // As a double tap whose second press is held: the session's held turn opens as soon as it can
  // take one, and the next command commits it.
  if (suppressed()) return;
  talkCommandHold_ = true;
  carryOverPending_ = true;
  carryOverDeadline_ = now() + std::chrono::duration_cast<MonoTime::duration>(
                                   std::chrono::duration<double>(carryOverDeadlineSeconds));
  pollCarryOverReady();
}

void TapWakeMonitor::registerTap(Time at) {
  // A bounce is dropped without being recorded, so the gap is still measured from the real tap
  // before it.
  if (!tapTimes_.empty() && secondsSince(tapTimes_.back(), at) < bounce) return;
  if (gate(delegationStopGate) && !suppressed()) {
    systemLog("tap during delegation \u2192 full walkthrough stop");
    resetTapSequence();
    queue(&TapWakeMonitor::onDelegationStop);
    return;
  }
  // A further tap withdraws the start that the second one armed; this is what lets a third tap
  // mean end and not start.
  pendingStartWork_.cancel();
  if (!tapTimes_.empty() && secondsSince(tapTimes_.back(), at) > tapGap) tapTimes_.clear();
  // Two limits apply: the gap between neighbours and the span from the first tap. A tap breaking
  // either becomes the first of a new sequence.
  if (!tapTimes_.empty() && secondsSince(tapTimes_.front(), at) > sequenceWindow) tapTimes_.clear();
  tapTimes_.push_back(at);

  if (tapTimes_.size() >= 3) {
    // endGate is asked only when one is set; without it a third tap is taken as an end, unless the
    // interrupt gate is open.
    if (endGate && !endGate()) {
      systemLog("Alt \u00d73 with nothing running \u2192 treating as start");
      resetTapSequence();
      fireStart();
    } else if (gate(interruptGate)) {
      systemLog("Alt \u00d73 while speaking \u2192 shush-spam, not end");
      resetTapSequence();
    } else {
      systemLog("Alt \u00d73 \u2192 end (cancelled pending start)");
      resetTapSequence();
      fireEnd();
    }
    return;
  }
  if (tapTimes_.size() == 2) {
    if (!suppressed() && onLikelyStart) queue(&TapWakeMonitor::onLikelyStart);
    if (optionHeldNow()) armSecondTapHoldDetect();
    std::weak_ptr<bool> alive = alive_;
    pendingStartWork_ = services_.scheduler.after(startDelay, [this, alive] {
      if (!alive.lock()) return;
      resetTapSequence();
      fireStart();
    });
  }
}

void TapWakeMonitor::fireStart() {
  const Time at = now();
  const double sinceStart = secondsSince(lastStart_, at);
  const double sinceEnd = secondsSince(lastEnd_, at);
  // Both cooldowns must have passed: repeatCooldown since the last start and crossCooldown since
  // the last end, so stray taps right after an end cannot start again. The time is noted even
  // while actions are suppressed.
  if (sinceStart > repeatCooldown && sinceEnd > crossCooldown) {
    lastStart_ = at;
    observe(WakeGesture::optionDouble);
    if (suppressed()) {
      wakeLog("Alt \u00d72 observed but actions suppressed (tutorial)");
    } else {
      wakeLog("Alt \u00d72 \u2192 start");
      queue(&TapWakeMonitor::onStart);
    }
    return;
  }
  systemLog("Alt \u00d72 swallowed by cooldown (" + milliseconds(sinceStart) + "ms since start, " +
            milliseconds(sinceEnd) + "ms since end)");
}

void TapWakeMonitor::fireEnd() {
  const Time at = now();
  if (secondsSince(lastEnd_, at) > repeatCooldown && secondsSince(lastStart_, at) > crossCooldown) {
    lastEnd_ = at;
    observe(WakeGesture::optionTriple);
    if (!suppressed()) queue(&TapWakeMonitor::onEnd);
  }
}

void TapWakeMonitor::handleControlFlagsChanged(const KeyTapEvent& event) {
  // Only presses count; a release arrives without the flag.
  if (!(event.flags & ControlKeyFlag)) return;
  if (event.flags & (ShiftKeyFlag | OptionKeyFlag | CommandKeyFlag)) {
    typeTapTimes_.clear();
    return;
  }
  const Time at = now();
  if (!typeTapTimes_.empty()) {
    if (secondsSince(typeTapTimes_.back(), at) < bounce) return;
    if (secondsSince(typeTapTimes_.back(), at) > tapGap) typeTapTimes_.clear();
  }
  typeTapTimes_.push_back(at);
  // The second tap acts at once: Control has no triple tap to wait for. Clearing the list makes a
  // third tap the first of a new pair.
  if (typeTapTimes_.size() == 1) return;
  typeTapTimes_.clear();
  toggleTyping(at);
}

void TapWakeMonitor::toggleTyping(Time at) {
  // Double Control and the typing shortcut share this cooldown, so using both in quick succession
  // toggles once.
  if (secondsSince(lastTypeToggle_, at) > typingToggleCooldown) {
    lastTypeToggle_ = at;
    observe(WakeGesture::controlDouble);
    if (!suppressed()) {
      pendingStartWork_.cancel();
      tapTimes_.clear();
      queue(&TapWakeMonitor::onTypeStart);
    }
  }
}

void TapWakeMonitor::handlePTTPress() {
  if (pttKeyDown_) return;
  pttHoldTimer_.cancel();
  pttKeyDown_ = true;
  std::weak_ptr<bool> alive = alive_;
  pttHoldTimer_ = services_.scheduler.after(holdThreshold, [this, alive] {
    if (!alive.lock() || !pttKeyDown_) return;
    pttHolding_ = true;
    // Already on the main thread: directly.
    if (onPTTBegin) onPTTBegin();
    armMaxHoldWatchdog();
  });
}

void TapWakeMonitor::handlePTTRelease() {
  pttKeyDown_ = false;
  talkCommandHold_ = false;
  pttHoldTimer_.cancel();
  pttMaxHoldTimer_.cancel();
  if (!pttHolding_) {
    // In push-to-talk mode taps count at their release.
    registerTap(now());
    return;
  }
  pttHolding_ = false;
  queue(&TapWakeMonitor::onPTTEnd);
}

void TapWakeMonitor::pttResetIdle() {
  // Whether a hold was running is read before the state is cleared: that hold is cancelled.
  const bool wasHolding = pttHolding_;
  pttHoldTimer_.cancel();
  pttMaxHoldTimer_.cancel();
  pttKeyDown_ = false;
  pttHolding_ = false;
  talkCommandHold_ = false;
  // The callback is onPTTCancel and not onPTTEnd, so a chord, a lost release or stop() discards
  // the turn instead of committing it.
  if (wasHolding) queue(&TapWakeMonitor::onPTTCancel);
}

void TapWakeMonitor::armMaxHoldWatchdog() {
  pttMaxHoldTimer_.cancel();
  std::weak_ptr<bool> alive = alive_;
  pttMaxHoldTimer_ = services_.scheduler.after(maximumHold, [this, alive] {
    if (!alive.lock() || !pttHolding_) return;
    // At the longest hold, a key that is already up means its release was missed, and the turn is
    // dropped. A key still down, or a talk command, ends the turn as a release would.
    if (!optionHeldNow()) {
      wakeLog("PTT watchdog: key already up (dropped release) \u2014 discarding hold");
      pttResetIdle();
    } else {
      handlePTTRelease();
    }
  });
}

void TapWakeMonitor::armSecondTapHoldDetect() {
  secondTapHoldWork_.cancel();
  secondTapHeld_ = true;
  std::weak_ptr<bool> alive = alive_;
  secondTapHoldWork_ = services_.scheduler.after(holdThreshold, [this, alive] {
    if (alive.lock()) fireSecondTapHold();
  });
}

void TapWakeMonitor::fireSecondTapHold() {
  secondTapHoldWork_ = ScheduledWork();
  if (!secondTapHeld_) return;  // the key came up: the ordinary delayed start stays armed
  secondTapHeld_ = false;
  // The delayed start is replaced by the one below; left armed, it would try to start again.
  pendingStartWork_.cancel();
  tapTimes_.clear();
  wakeLog("second tap held \u2192 start now, carrying hold into talk");
  fireStart();
  if (suppressed()) return;
  carryOverPending_ = true;
  carryOverDeadline_ = now() + std::chrono::duration_cast<MonoTime::duration>(
                                   std::chrono::duration<double>(carryOverDeadlineSeconds));
  pollCarryOverReady();
}

// Polls until the session can take a held turn, the key is released or the deadline passes. The
// scheduled poll is not stored for cancelling: clearing carryOverPending_ is enough, as the next
// poll then returns at once.
void TapWakeMonitor::pollCarryOverReady() {
  if (!carryOverPending_) return;
  if (gate(pttSessionReady)) {
    carryOverPending_ = false;
    if (!optionHeldNow()) {
      wakeLog("carry-over: key no longer held \u2014 discarding");
    } else {
      wakeLog("carry-over: session PTT-ready \u2014 opening held mic");
      promoteCarryOverToHold();
    }
    return;
  }
  if (now() < carryOverDeadline_) {
    std::weak_ptr<bool> alive = alive_;
    services_.scheduler.after(carryOverPoll, [this, alive] {
      if (alive.lock()) pollCarryOverReady();
    });
    return;
  }
  carryOverPending_ = false;
  if (talkCommandHold_) {
    // No key is held down: a session that takes no held turn gets none.
    talkCommandHold_ = false;
    wakeLog("carry-over: deadline passed, the session took no held turn \u2014 talk command done");
    return;
  }
  if (optionHeldNow()) {
    wakeLog("carry-over: deadline passed with the key still held \u2014 promoting anyway");
    promoteCarryOverToHold();
  } else {
    wakeLog("carry-over: deadline passed, key released \u2014 giving up");
  }
}

void TapWakeMonitor::promoteCarryOverToHold() {
  // Setting pttKeyDown_ as well marks the key as down, as a real press would. onPTTBegin is
  // queued, unlike in handlePTTPress, because fireStart may have queued onStart in this same turn.
  pttKeyDown_ = true;
  pttHolding_ = true;
  queue(&TapWakeMonitor::onPTTBegin);
  armMaxHoldWatchdog();
}

void TapWakeMonitor::resetTapSequence() {
  pendingStartWork_.cancel();
  tapTimes_.clear();
  typeTapTimes_.clear();
}

// Leaves talkCommandHold_ alone; both callers go on to pttResetIdle, which clears it.
void TapWakeMonitor::cancelSecondTapCarry() {
  secondTapHoldWork_.cancel();
  secondTapHeld_ = false;
  carryOverPending_ = false;
}

// ---- Capture ----------------------------------------------------------------------------

void TapWakeMonitor::start() {
  stop();
  if (services_.useApplicationEventFilter && QCoreApplication::instance())
    filter_ = std::make_unique<EventFilter>(*this);
  // The result is not needed: without a tap, the watchdog tries again on its later ticks.
  installWakeTap();
  lastEventSeenAt_ = now();
  std::weak_ptr<bool> alive = alive_;
  watchdogTimer_ = services_.scheduler.every(watchdogInterval, [this, alive] {
    if (alive.lock()) watchdogTick();
  });
}

void TapWakeMonitor::stop() {
  watchdogTimer_.cancel();
  watchdogTimer_ = ScheduledWork();
  resetTapSequence();
  cancelSecondTapCarry();
  removeWakeTap();
  endMenuTrackingCapture();
  // endMenuTrackingCapture may have reset the hold already; this second call then finds none
  // running, so onPTTCancel is not queued twice.
  pttResetIdle();
  filter_.reset();
}

// True only when this call made a new tap; watchdogTick relies on that to report the arrival of
// trust once.
bool TapWakeMonitor::installWakeTap() {
  if (wakeTap_) return false;
  if (!services_.keys.isTrusted()) return false;
  wakeTap_ = services_.keys.createTap([this](const KeyTapEvent& event) {
    // The watchdog can install this tap while the menu tap is active; staying silent then keeps an
    // event from being counted twice.
    if (!menuTapActive_) handleEvent(event);
  });
  return wakeTap_ != nullptr;
}

void TapWakeMonitor::removeWakeTap() { wakeTap_.reset(); }

void TapWakeMonitor::beginMenuTrackingCapture() {
  if (wakeTap_ || menuTap_ || !services_.keys.isTrusted()) return;
  menuTap_ = services_.keys.createTap([this](const KeyTapEvent& event) { handleEvent(event); });
  if (menuTap_) menuTapActive_ = true;
}

void TapWakeMonitor::endMenuTrackingCapture() {
  if (!menuTap_) return;
  menuTapActive_ = false;
  menuTap_->setEnabled(false);
  menuTap_.reset();
  // A hold in progress ends with the menu capture.
  pttResetIdle();
}

void TapWakeMonitor::watchdogTick() {
  if (menuTapActive_ && !menuTap_) menuTapActive_ = false;
  if (!services_.keys.isTrusted()) return;
  if (!wakeTap_) {
    if (installWakeTap() && services_.receipt)
      services_.receipt("wake_monitor", {{"outcome", "trust_arrived"}, {"primary_tap", "installed"}});
  } else if (!wakeTap_->isValid()) {
    if (services_.receipt) services_.receipt("wake_monitor", {{"outcome", "self_healed"}, {"source", "tap_invalidated"}});
    // An invalid tap is thrown away and built anew, whereas a disabled one is just switched on
    // again.
    removeWakeTap();
    installWakeTap();
  } else if (!wakeTap_->isEnabled()) {
    wakeTap_->setEnabled(true);
    if (services_.receipt) services_.receipt("wake_monitor", {{"outcome", "self_healed"}, {"source", "tap_reenabled"}});
  }
  const std::uint32_t counter = services_.keys.flagsChangedCounter();
  if (lastTickSystemFlagsCounter_) {
    // Unsigned subtraction survives the wrap: going from 4,294,967,294 to 2 gives 4, just enough
    // for the check below.
    const std::uint32_t delta = counter - *lastTickSystemFlagsCounter_;  // wraps
    if (delta >= 4 && deliveredFlagsChangedCount_ == lastTickDeliveredCount_) {
      systemLog("system saw " + std::to_string(delta) +
                " modifier events this tick, we delivered 0 \u2014 re-registering");
      restart("counter_gap system_delta=" + std::to_string(delta));
    }
  }
  // Stored after a restart too, so the same gap is not reported twice.
  lastTickSystemFlagsCounter_ = counter;
  lastTickDeliveredCount_ = deliveredFlagsChangedCount_;
}

bool TapWakeMonitor::isIdle() const {
  return !pendingStartWork_.isActive() && !pttKeyDown_ && !pttHolding_ && !carryOverPending_;
}

void TapWakeMonitor::restart(std::optional<std::string> healReason) {
  // Restarting clears taps and holds, so it waits for an idle recognizer and two seconds without
  // events. The delayed retry asks for idleness alone, so steady typing cannot put the restart off
  // for ever.
  if (isIdle() && secondsSince(lastEventSeenAt_, now()) >= 2.0) {
    stop();
    start();
    logHealReceipt(healReason);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  services_.scheduler.after(2.5, [this, alive, healReason] {
    if (!alive.lock()) return;
    if (isIdle()) {
      stop();
      start();
      logHealReceipt(healReason);
    } else {
      restart(healReason);
    }
  });
}

void TapWakeMonitor::logHealReceipt(const std::optional<std::string>& reason) {
  if (!reason || !services_.receipt) return;
  services_.receipt("wake_monitor", {{"outcome", "self_healed"}, {"source", *reason}});
}

}  // namespace kestro
