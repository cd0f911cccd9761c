// The wake gestures on a scripted keyboard tap, with every timer on a manual scheduler: the
// windows, cooldowns, holds and the watchdog are tested to the millisecond.

#include "app/voice/tap_wake_monitor.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_key_tap.h"

namespace kestro {
namespace {

using platform::OptionKeyFlag;
using platform::ShiftKeyFlag;
using platform::ControlKeyFlag;

struct Rig {
  ManualScheduler scheduler;
  platform::SimKeyTapService keys;
  std::vector<std::pair<std::string, TapWakeMonitor::ReceiptDetail>> receipts;
  std::vector<std::string> debugLines;
  std::vector<std::string> calls;
  std::vector<WakeGesture> gestures;
  TapWakeMonitor monitor;

  Rig()
      : monitor({scheduler, scheduler.clock(), keys,
                 [this](std::string_view kind, const TapWakeMonitor::ReceiptDetail& detail) {
                   receipts.emplace_back(std::string(kind), detail);
                 },
                 [this](std::string_view line) { debugLines.emplace_back(line); },
                 /*useApplicationEventFilter=*/false},
                [this] { calls.push_back("start"); }, [this] { calls.push_back("end"); }) {
    monitor.onGestureObserved = [this](WakeGesture g) { gestures.push_back(g); };
    monitor.onInterrupt = [this] { calls.push_back("interrupt"); };
    monitor.onDelegationStop = [this] { calls.push_back("delegationStop"); };
    monitor.onLikelyStart = [this] { calls.push_back("likelyStart"); };
    monitor.onTypeStart = [this] { calls.push_back("type"); };
    monitor.onPTTBegin = [this] { calls.push_back("pttBegin"); };
    monitor.onPTTEnd = [this] { calls.push_back("pttEnd"); };
    monitor.onPTTCancel = [this] { calls.push_back("pttCancel"); };
    monitor.start();
  }

  void wait(double seconds) { scheduler.advance(seconds); }
  void optionDown(std::uint32_t extra = 0) {
    keys.flagsChanged(WakeKeyCode::leftOption, OptionKeyFlag | extra);
    scheduler.runDue();
  }
  void optionUp() {
    keys.flagsChanged(WakeKeyCode::leftOption, 0);
    scheduler.runDue();
  }
  // A press that comes up 20 ms later.
  void tap() {
    optionDown();
    wait(0.02);
    optionUp();
  }
  // Taps at these times (seconds from now), then `after` more seconds.
  void tapsAt(const std::vector<double>& times, double after = 2.0) {
    double at = 0;
    for (double t : times) {
      wait(t - at);
      optionDown();
      wait(0.02);
      optionUp();
      at = t + 0.02;
    }
    wait(after);
  }
  void controlTap(std::uint16_t code = WakeKeyCode::leftControl, std::uint32_t extra = 0) {
    keys.flagsChanged(code, ControlKeyFlag | extra);
    scheduler.runDue();
    keys.flagsChanged(code, extra);
    scheduler.runDue();
  }
  std::size_t count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};

TEST(TapWakeMonitor, ADoubleTapStartsThirtyFiveHundredthsAfterTheSecondPress) {
  Rig rig;
  rig.optionDown();
  rig.wait(0.02);
  rig.optionUp();
  rig.wait(0.28);
  rig.optionDown();  // second press at 0.30
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"likelyStart"}));
  rig.wait(0.02);
  rig.optionUp();
  rig.wait(0.329);
  EXPECT_EQ(rig.count("start"), 0u);
  rig.wait(0.001);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"likelyStart", "start"}));
  EXPECT_EQ(rig.gestures, (std::vector<WakeGesture>{WakeGesture::optionSingle, WakeGesture::optionSingle,
                                                    WakeGesture::optionDouble}));
  EXPECT_NE(std::find(rig.debugLines.begin(), rig.debugLines.end(), "[Kestro][wake] Alt \u00d72 \u2192 start"),
            rig.debugLines.end());
}

TEST(TapWakeMonitor, ThreeTapsEndStartOrOnlyInterruptByTheGates) {
  struct Case {
    const char* name;
    std::optional<bool> endGate;
    bool speaking;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"something to end", true, false, {"likelyStart", "end"}},
      {"no end gate", std::nullopt, false, {"likelyStart", "end"}},
      {"nothing running", false, false, {"likelyStart", "start"}},
      {"speaking", true, true, {"interrupt", "interrupt", "likelyStart", "interrupt"}},
  };
  for (const Case& c : cases) {
    Rig rig;
    if (c.endGate) rig.monitor.endGate = [g = *c.endGate] { return g; };
    rig.monitor.interruptGate = [s = c.speaking] { return s; };
    rig.tapsAt({0, 0.3, 0.6});
    EXPECT_EQ(rig.calls, c.expected) << c.name;
  }
}

TEST(TapWakeMonitor, GapsBounceChordsAndTypingBreakSequences) {
  {
    Rig rig;  // 0.5 s apart: never a pair
    rig.tapsAt({0, 0.5, 1.0, 1.5});
    EXPECT_EQ(rig.calls, std::vector<std::string>{});
  }
  {
    Rig rig;  // a press 0.03 s after the previous one is no tap, though it is observed
    rig.optionDown();
    rig.wait(0.01);
    rig.optionUp();
    rig.wait(0.02);
    rig.optionDown();
    rig.optionUp();
    rig.wait(1.0);
    EXPECT_EQ(rig.calls, std::vector<std::string>{});
    EXPECT_EQ(rig.gestures.size(), 2u);
  }
  {
    Rig rig;  // Option with Shift drops the pending start
    rig.tapsAt({0, 0.3}, 0.1);
    rig.optionDown(ShiftKeyFlag);
    rig.optionUp();
    rig.wait(1.0);
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"likelyStart"}));
  }
  {
    Rig rig;  // a letter between the taps
    rig.tap();
    rig.wait(0.1);
    rig.keys.keyDown();
    rig.wait(0.1);
    rig.tap();
    rig.wait(1.0);
    EXPECT_EQ(rig.count("start"), 0u);
  }
}

TEST(TapWakeMonitor, CooldownsSwallowRepeatedStartsAndEnds) {
  Rig rig;
  rig.monitor.endGate = [] { return true; };
  rig.tapsAt({0, 0.3}, 0.5);  // start at 0.65
  rig.tapsAt({0, 0.3}, 0.5);  // a second start 1.15 s later: swallowed
  EXPECT_EQ(rig.count("start"), 1u);
  rig.tapsAt({0, 0.3}, 0.5);  // 2.3 s after the first start: allowed
  EXPECT_EQ(rig.count("start"), 2u);
  rig.wait(0.5);
  rig.tapsAt({0, 0.2, 0.4}, 0.5);  // end 0.9 s after the start (> 0.75)
  EXPECT_EQ(rig.count("end"), 1u);
  rig.tapsAt({0, 0.2, 0.4}, 0.1);  // another end 0.5 s later: silently ignored
  EXPECT_EQ(rig.count("end"), 1u);
  rig.wait(1.0);
  rig.tapsAt({0, 0.3}, 0.5);  // a start 0.3 s after... the end is 1.5 s back: allowed
  EXPECT_EQ(rig.count("start"), 3u);
}

TEST(TapWakeMonitor, PushToTalkTapHoldAndLostRelease) {
  Rig rig;
  rig.monitor.pushToTalkActive = [] { return true; };
  // A 0.1 s press is a tap, counted at its release: two of them start.
  rig.optionDown();
  rig.wait(0.1);
  rig.optionUp();
  rig.wait(0.1);
  rig.optionDown();
  rig.wait(0.1);
  rig.optionUp();
  rig.wait(0.5);
  EXPECT_EQ(rig.count("start"), 1u);
  EXPECT_EQ(rig.count("pttBegin"), 0u);
  rig.wait(2.0);

  // A 1 s hold.
  rig.calls.clear();
  rig.optionDown();
  rig.wait(0.249);
  EXPECT_EQ(rig.calls, std::vector<std::string>{});
  rig.wait(0.001);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"pttBegin"}));
  rig.wait(0.75);
  rig.optionUp();
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"pttBegin", "pttEnd"}));

  // A hold whose release never arrives ends after 30 s as cancelled; one still down commits.
  rig.calls.clear();
  rig.wait(2.0);
  rig.optionDown();
  rig.wait(0.3);
  rig.keys.setCurrentModifierFlags(0);  // the key came up, the event was lost
  rig.wait(30.0);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"pttBegin", "pttCancel"}));
  EXPECT_FALSE(rig.monitor.isPTTHolding());
  rig.calls.clear();
  rig.optionUp();
  rig.wait(2.0);
  rig.optionDown();
  rig.wait(30.3);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"pttBegin", "pttEnd"}));
}

TEST(TapWakeMonitor, AChordDuringAHoldCancelsIt) {
  Rig rig;
  rig.monitor.pushToTalkActive = [] { return true; };
  rig.optionDown();
  rig.wait(0.5);
  ASSERT_TRUE(rig.monitor.isPTTHolding());
  rig.optionDown(ShiftKeyFlag);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"pttBegin", "pttCancel"}));
  EXPECT_FALSE(rig.monitor.isPTTHolding());
}

TEST(TapWakeMonitor, AHeldSecondTapStartsAtOnceAndCarriesTheHoldIntoTalk) {
  struct Case {
    const char* name;
    double readyAfter;   // when pttSessionReady starts answering true
    double releaseAfter; // when the key comes up, from the start of the hold
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"ready at 1 s", 1.0, 3.0, {"likelyStart", "start", "pttBegin", "pttEnd"}},
      {"released before ready", 2.0, 1.0, {"likelyStart", "start"}},
      {"deadline with the key held", 100, 9.0, {"likelyStart", "start", "pttBegin", "pttEnd"}},
  };
  for (const Case& c : cases) {
    Rig rig;
    double clock = 0;
    rig.monitor.pttSessionReady = [&] { return clock >= c.readyAfter; };
    rig.tap();
    rig.wait(0.28);
    rig.keys.setCurrentModifierFlags(OptionKeyFlag);
    rig.optionDown();  // the second tap, held
    for (double t = 0; t < c.releaseAfter; t += 0.01) {
      rig.wait(0.01);
      clock += 0.01;
    }
    rig.optionUp();
    rig.wait(1.0);
    EXPECT_EQ(rig.calls, c.expected) << c.name;
    EXPECT_FALSE(rig.monitor.isCarryOverPending()) << c.name;
  }
}

TEST(TapWakeMonitor, ControlDoubleTapTogglesTypingOnce) {
  Rig rig;
  rig.controlTap();
  rig.wait(0.1);
  rig.controlTap(WakeKeyCode::rightControl);
  rig.wait(0.05);
  rig.controlTap();
  rig.wait(0.1);
  rig.controlTap();  // a second pair within 0.3 s of the toggle
  rig.wait(1.0);
  EXPECT_EQ(rig.count("type"), 1u);
  EXPECT_EQ(std::count(rig.gestures.begin(), rig.gestures.end(), WakeGesture::controlDouble), 1);
  rig.controlTap();
  rig.wait(0.1);
  rig.controlTap(WakeKeyCode::leftControl, OptionKeyFlag);  // with Option: the list empties
  rig.wait(0.1);
  rig.controlTap();
  rig.wait(1.0);
  EXPECT_EQ(rig.count("type"), 1u);
}

TEST(TapWakeMonitor, SuppressedActionsAreOnlyObservedButPushToTalkStillWorks) {
  Rig rig;
  rig.monitor.actionsSuppressed = [] { return true; };
  rig.monitor.interruptGate = [] { return true; };
  rig.monitor.endGate = [] { return false; };
  rig.tapsAt({0, 0.3});
  rig.controlTap();
  rig.wait(0.1);
  rig.controlTap();
  rig.wait(1.0);
  EXPECT_EQ(rig.calls, std::vector<std::string>{});
  EXPECT_EQ(rig.gestures, (std::vector<WakeGesture>{WakeGesture::optionSingle, WakeGesture::optionSingle,
                                                    WakeGesture::optionDouble, WakeGesture::controlDouble}));
  rig.monitor.pushToTalkActive = [] { return true; };
  rig.optionDown();
  rig.wait(0.5);
  rig.optionUp();
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"pttBegin", "pttEnd"}));
}

TEST(TapWakeMonitor, EveryTapDuringADelegationStopsItAndBuildsNoSequence) {
  Rig rig;
  rig.monitor.delegationStopGate = [] { return true; };
  rig.tapsAt({0, 0.2, 0.4});
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"delegationStop", "delegationStop", "delegationStop"}));
}

TEST(TapWakeMonitor, WithoutTrustNothingIsRecognised) {
  Rig rig;
  rig.keys.setTrusted(false);
  rig.monitor.handleEvent({platform::KeyTapEvent::Type::flagsChanged, WakeKeyCode::leftOption, OptionKeyFlag});
  rig.wait(0.3);
  rig.monitor.handleEvent({platform::KeyTapEvent::Type::flagsChanged, WakeKeyCode::leftOption, OptionKeyFlag});
  rig.wait(1.0);
  EXPECT_TRUE(rig.gestures.empty());
  EXPECT_TRUE(rig.calls.empty());
  EXPECT_EQ(rig.monitor.deliveredFlagsChangedCount(), 2u);
}

// ---- The desktop's shortcuts --------------------------------------------------------------

// The keyboard cannot be watched (a Wayland session): the desktop's talk shortcut stands for the
// wake key, and a desktop shortcut's `kestro --talk` toggles.
TEST(TapWakeMonitorShortcuts, TheTalkShortcutIsTheWakeKeyWithoutAnyTrust) {
  Rig rig;
  rig.keys.setTrusted(false);
  auto press = [&](double held) {
    rig.monitor.talkShortcutPressed();
    rig.scheduler.runDue();
    rig.wait(held);
    rig.monitor.talkShortcutReleased();
    rig.scheduler.runDue();
  };
  // Two presses within the double-tap window start, as two taps do.
  press(0.05);
  rig.wait(0.25);
  press(0.05);
  rig.wait(0.5);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"likelyStart", "start"}));
  EXPECT_EQ(rig.gestures, (std::vector<WakeGesture>{WakeGesture::optionSingle, WakeGesture::optionSingle,
                                                    WakeGesture::optionDouble}));
  // The desktop repeats a held shortcut: one press all the same.
  rig.wait(2.0);
  rig.calls.clear();
  rig.monitor.talkShortcutPressed();
  rig.monitor.talkShortcutPressed();
  rig.monitor.talkShortcutReleased();
  rig.wait(1.0);
  EXPECT_EQ(rig.calls, std::vector<std::string>{});

  // Push-to-talk mode: held past the threshold it is a held turn, committed at its release.
  rig.monitor.pushToTalkActive = [] { return true; };
  rig.calls.clear();
  press(1.0);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"pttBegin", "pttEnd"}));
  // A second press held carries into talk, as a held second tap does; the shortcut counts as
  // the key held down.
  rig.monitor.pushToTalkActive = [] { return false; };
  rig.monitor.pttSessionReady = [] { return true; };
  rig.wait(2.0);
  rig.calls.clear();
  press(0.05);
  rig.wait(0.25);
  rig.monitor.talkShortcutPressed();
  rig.scheduler.runDue();
  rig.wait(1.0);
  rig.monitor.talkShortcutReleased();
  rig.wait(0.5);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"likelyStart", "start", "pttBegin", "pttEnd"}));
}

TEST(TapWakeMonitorShortcuts, TheTalkCommandStartsEndsOrTogglesAHeldTurn) {
  struct Case {
    const char* name;
    bool running;      // endGate
    bool speaking;     // interruptGate
    bool delegating;   // delegationStopGate
    bool suppressed;   // actionsSuppressed
    std::vector<std::string> calls;
    std::vector<WakeGesture> gestures;
  };
  const Case cases[] = {
      {"nothing runs", false, false, false, false, {"start"}, {WakeGesture::optionSingle, WakeGesture::optionDouble}},
      {"a session runs", true, false, false, false, {"end"}, {WakeGesture::optionSingle, WakeGesture::optionTriple}},
      {"speaking", true, true, false, false, {"interrupt"}, {WakeGesture::optionSingle}},
      {"delegating", true, false, true, false, {"delegationStop"}, {WakeGesture::optionSingle}},
      {"locked or practising", false, false, false, true, {}, {WakeGesture::optionSingle, WakeGesture::optionDouble}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.keys.setTrusted(false);
    rig.monitor.endGate = [r = c.running] { return r; };
    rig.monitor.interruptGate = [s = c.speaking] { return s; };
    rig.monitor.delegationStopGate = [d = c.delegating] { return d; };
    rig.monitor.actionsSuppressed = [s = c.suppressed] { return s; };
    rig.monitor.talkCommand();
    rig.wait(1.0);
    EXPECT_EQ(rig.calls, c.calls) << c.name;
    EXPECT_EQ(rig.gestures, c.gestures) << c.name;
  }
  // A session that takes a held turn (a push-to-talk conversation) opens it at once, as a held
  // second tap does; the next command commits it.
  {
    Rig rig;
    bool live = false;
    rig.monitor.pttSessionReady = [&] { return live; };
    rig.monitor.pushToTalkActive = [&] { return live; };
    rig.monitor.talkCommand();
    rig.wait(0.5);
    live = true;
    rig.wait(0.1);
    EXPECT_TRUE(rig.monitor.isPTTHolding());
    rig.monitor.talkCommand();
    rig.wait(0.1);
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"start", "pttBegin", "pttEnd"}));
    // One that never does gets none, and nothing is left waiting.
    rig.calls.clear();
    live = false;
    rig.monitor.endGate = [] { return false; };
    rig.wait(2.0);
    rig.monitor.talkCommand();
    rig.wait(TapWakeMonitor::carryOverDeadlineSeconds + 1);
    EXPECT_EQ(rig.calls, std::vector<std::string>{"start"});
    EXPECT_FALSE(rig.monitor.isCarryOverPending());
    EXPECT_FALSE(rig.monitor.isPTTHolding());
    // A command before the session could take its turn ends the session, and the wait with it:
    // the talk shortcut's presses count again at once.
    rig.calls.clear();
    bool running = false;
    rig.monitor.endGate = [&] { return running; };
    rig.monitor.talkCommand();
    running = true;
    rig.wait(1.0);
    rig.monitor.talkCommand();
    EXPECT_FALSE(rig.monitor.isCarryOverPending());
    running = false;
    rig.wait(2.0);
    for (int press = 0; press < 2; ++press) {
      rig.monitor.talkShortcutPressed();
      rig.wait(0.05);
      rig.monitor.talkShortcutReleased();
      rig.wait(0.15);
    }
    rig.wait(TapWakeMonitor::startDelay + 0.1);
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"start", "end", "likelyStart", "start"}));
  }
  // Push-to-talk mode: one command opens the held turn, the next commits it; a turn left open
  // is committed after the longest hold.
  Rig rig;
  rig.monitor.pushToTalkActive = [] { return true; };
  rig.monitor.talkCommand();
  rig.wait(5.0);
  EXPECT_TRUE(rig.monitor.isPTTHolding());
  rig.monitor.talkCommand();
  rig.wait(0.1);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"pttBegin", "pttEnd"}));
  rig.calls.clear();
  rig.monitor.talkCommand();
  rig.wait(30.5);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"pttBegin", "pttEnd"}));
  EXPECT_FALSE(rig.monitor.isPTTHolding());
}

TEST(TapWakeMonitorShortcuts, TheTypeShortcutTogglesTypingWithItsCooldown) {
  Rig rig;
  rig.keys.setTrusted(false);
  rig.monitor.typeShortcutPressed();
  rig.wait(0.1);
  rig.monitor.typeShortcutPressed();  // within 0.3 s of the toggle
  rig.wait(0.5);
  rig.monitor.typeShortcutPressed();
  rig.wait(0.5);
  EXPECT_EQ(rig.count("type"), 2u);
  EXPECT_EQ(std::count(rig.gestures.begin(), rig.gestures.end(), WakeGesture::controlDouble), 2);
  rig.monitor.actionsSuppressed = [] { return true; };
  rig.monitor.typeShortcutPressed();
  rig.wait(0.5);
  EXPECT_EQ(rig.count("type"), 2u);
  EXPECT_EQ(std::count(rig.gestures.begin(), rig.gestures.end(), WakeGesture::controlDouble), 3);
}

// ---- Capture and the watchdog -------------------------------------------------------------

TEST(TapWakeMonitorWatchdog, CounterGapRestartsOnlyFromFourLostEventsAcrossTheWrap) {
  struct Case {
    const char* name;
    std::uint32_t startCounter;
    std::uint32_t lost;
    bool restarts;
  };
  const Case cases[] = {
      {"three lost", 100, 3, false},
      {"four lost", 100, 4, true},
      {"four lost across the wrap", 0xFFFFFFFEu, 4, true},
      {"nothing lost", 0xFFFFFFFEu, 0, false},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.keys.setFlagsChangedCounter(c.startCounter);
    rig.wait(30.0);  // first tick: records only
    rig.keys.loseEvents(c.lost);
    const std::size_t madeBefore = rig.keys.tapsMade();
    rig.wait(30.0);
    if (c.restarts) {
      ASSERT_EQ(rig.receipts.size(), 1u) << c.name;
      EXPECT_EQ(rig.receipts[0].first, "wake_monitor");
      EXPECT_EQ(rig.receipts[0].second, (TapWakeMonitor::ReceiptDetail{{"outcome", "self_healed"},
                                                                        {"source", "counter_gap system_delta=4"}}));
      EXPECT_EQ(rig.keys.tapsMade(), madeBefore + 1) << c.name;
    } else {
      EXPECT_TRUE(rig.receipts.empty()) << c.name;
    }
    EXPECT_EQ(rig.keys.liveTapCount(), 1u);
  }
}

TEST(TapWakeMonitorWatchdog, ARestartRequestedDuringAHoldWaitsForItsEnd) {
  Rig rig;
  rig.monitor.pushToTalkActive = [] { return true; };
  rig.optionDown();
  rig.wait(5.0);
  ASSERT_TRUE(rig.monitor.isPTTHolding());
  const std::size_t made = rig.keys.tapsMade();
  rig.monitor.restart("counter_gap system_delta=5");
  rig.wait(6.0);  // two retries, both during the hold
  EXPECT_EQ(rig.keys.tapsMade(), made);
  rig.optionUp();  // at 11 s; the next retry is at 12.5 s
  rig.wait(1.49);
  EXPECT_TRUE(rig.receipts.empty());
  rig.wait(0.01);
  EXPECT_EQ(rig.keys.tapsMade(), made + 1);
  ASSERT_EQ(rig.receipts.size(), 1u);
  EXPECT_EQ(rig.receipts[0].second.at("source"), "counter_gap system_delta=5");
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"pttBegin", "pttEnd"}));
}

TEST(TapWakeMonitorWatchdog, TapHealth) {
  Rig rig;
  rig.keys.setTrusted(false);
  rig.monitor.start();
  EXPECT_FALSE(rig.monitor.hasWakeTap());
  rig.wait(30.0);
  EXPECT_TRUE(rig.receipts.empty());
  rig.keys.setTrusted(true);  // trust arrives
  rig.wait(30.0);
  EXPECT_TRUE(rig.monitor.hasWakeTap());
  rig.keys.disableAll();
  rig.wait(30.0);
  rig.keys.invalidateAll();
  rig.wait(30.0);
  ASSERT_EQ(rig.receipts.size(), 3u);
  EXPECT_EQ(rig.receipts[0].second,
            (TapWakeMonitor::ReceiptDetail{{"outcome", "trust_arrived"}, {"primary_tap", "installed"}}));
  EXPECT_EQ(rig.receipts[1].second,
            (TapWakeMonitor::ReceiptDetail{{"outcome", "self_healed"}, {"source", "tap_reenabled"}}));
  EXPECT_EQ(rig.receipts[2].second,
            (TapWakeMonitor::ReceiptDetail{{"outcome", "self_healed"}, {"source", "tap_invalidated"}}));
  EXPECT_EQ(rig.keys.liveTapCount(), 1u);
  rig.tapsAt({0, 0.3});
  EXPECT_EQ(rig.count("start"), 1u);  // the new tap delivers
}

TEST(TapWakeMonitorWatchdog, RestartsAfterAQuietKeyboardAndWithoutAReasonWritesNothing) {
  Rig rig;
  rig.tap();
  rig.wait(1.0);
  const std::size_t made = rig.keys.tapsMade();
  rig.monitor.restart(std::nullopt);
  EXPECT_EQ(rig.keys.tapsMade(), made);  // 1 s after the last key: later
  rig.wait(2.49);
  EXPECT_EQ(rig.keys.tapsMade(), made);
  rig.wait(0.01);
  EXPECT_EQ(rig.keys.tapsMade(), made + 1);
  rig.wait(2.0);
  rig.monitor.restart(std::nullopt);  // quiet for 2 s (the restart itself counts): at once
  EXPECT_EQ(rig.keys.tapsMade(), made + 2);
  EXPECT_TRUE(rig.receipts.empty());
}

TEST(TapWakeMonitorCapture, StartingTwiceKeepsOneTapAndOneWatchdog) {
  Rig rig;
  rig.monitor.start();
  EXPECT_EQ(rig.keys.liveTapCount(), 1u);
  rig.wait(30.0);
  rig.keys.loseEvents(10);
  rig.wait(30.0);
  EXPECT_EQ(rig.receipts.size(), 1u);  // one watchdog, one heal
  rig.monitor.stop();
  EXPECT_EQ(rig.keys.liveTapCount(), 0u);
  EXPECT_FALSE(rig.monitor.isWatchdogRunning());
}

TEST(TapWakeMonitorCapture, TheMenuTapOnlyStandsInForAMissingMainTap) {
  Rig rig;
  rig.monitor.beginMenuTrackingCapture();
  EXPECT_FALSE(rig.monitor.hasMenuTap());  // the main tap keeps delivering
  rig.monitor.endMenuTrackingCapture();

  Rig late;
  late.keys.setRefuseTaps(true);
  late.monitor.start();
  EXPECT_FALSE(late.monitor.hasWakeTap());
  late.keys.setRefuseTaps(false);
  late.monitor.pushToTalkActive = [] { return true; };
  late.monitor.beginMenuTrackingCapture();
  ASSERT_TRUE(late.monitor.hasMenuTap());
  EXPECT_TRUE(late.monitor.menuTapActive());
  late.optionDown();
  late.wait(0.5);
  EXPECT_EQ(late.calls, (std::vector<std::string>{"pttBegin"}));
  late.monitor.endMenuTrackingCapture();
  late.wait(0);
  EXPECT_FALSE(late.monitor.hasMenuTap());
  EXPECT_EQ(late.calls, (std::vector<std::string>{"pttBegin", "pttCancel"}));
}

}  // namespace
}  // namespace kestro
