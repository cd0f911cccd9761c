// What the setup walkthrough reaches in the running application, as the delegate wires it: the
// tray tour, the drawing demonstration, the live hello and its end, the sign-in asked for by the
// commands that need an account, and the one-time model-setup prompt. In process over the sims
// on a ManualScheduler.

#include <gtest/gtest.h>

#include "app/account/session_presence.h"
#include "app/hud/dovori_swarm_controller.h"
#include "app/onboarding/onboarding_model.h"
#include "app/onboarding/onboarding_window_controller.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/shell/screen_showing.h"
#include "app/shell/shell_windows.h"
#include "app/shell/shell_test_rig.h"
#include "app/shell/status_menu.h"
#include "app/testing/event_loop.h"
#include "app/voice/tap_wake_monitor.h"
#include "core/hud/hud_state.h"
#include "core/onboarding/onboarding_step.h"
#include "core/settings/tap_wake_key.h"
#include "platform/key_tap.h"

namespace kestro {
namespace {

using testing::drainQueued;
using testing::FakeRealtimeLink;
using testing::ShellRig;

class WalkthroughHooksTest : public ::testing::Test {
 protected:
  // Signed in; the walkthrough opens because it was never finished.
  OnboardingModel& openWalkthrough() {
    rig.storeSession();
    delegate = rig.makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(
        testing::waitUntil([&] { return delegate->walkthrough() != nullptr && testing::launchSettled(*delegate); }));
    drainQueued();
    return delegate->walkthrough()->model();
  }

  // Two taps of the left Option key on the keyboard tap, 0.3 s apart, and the wait that
  // settles them into a double tap.
  void doubleTapOption() {
    for (int press = 0; press < 2; ++press) {
      rig.keys->flagsChanged(WakeKeyCode::leftOption, platform::OptionKeyFlag);
      rig.scheduler.advance(0.02);
      rig.keys->flagsChanged(WakeKeyCode::leftOption, 0);
      rig.scheduler.advance(press == 0 ? 0.28 : 0.5);
    }
  }

  ShellRig rig;
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(WalkthroughHooksTest, GesturePracticeStartsNoSessionUntilTheWindowCloses) {
  OnboardingModel& model = openWalkthrough();
  SessionModel& session = delegate->session();
  std::vector<OnboardingStep> quiet;  // the steps on which a double tap started nothing
  for (OnboardingStep step : kAllOnboardingSteps) {
    if (step == OnboardingStep::firstAsks) break;
    while (model.step() != step) model.next();
    doubleTapOption();
    if (session.activeSession()) {
      session.endSession(true);
    } else {
      quiet.push_back(step);
    }
    rig.scheduler.advance(3);  // past the gestures' cooldown
  }
  EXPECT_EQ(quiet, (std::vector<OnboardingStep>{OnboardingStep::wakeGesture, OnboardingStep::interruptGesture,
                                                OnboardingStep::typeGesture}));
  // The practice saw its gesture.
  EXPECT_TRUE(model.satisfiedSteps().count(OnboardingStep::wakeGesture));

  // The menu brings the open walkthrough back where it is. Closed on a practice step, it goes
  // back to its start, and gestures act again.
  delegate->statusMenu()->action("Setup walkthrough\u2026")->trigger();
  OnboardingModel& again = delegate->walkthrough()->model();
  EXPECT_EQ(&again, &model);
  EXPECT_EQ(again.step(), OnboardingStep::settingsTour);  // where the loop left it
  while (again.step() != OnboardingStep::wakeGesture) again.back();
  EXPECT_TRUE(delegate->tapWake()->actionsSuppressed());
  delegate->walkthrough()->closeWindow();
  drainQueued();
  EXPECT_EQ(again.step(), OnboardingStep::welcome);
  EXPECT_FALSE(delegate->tapWake()->actionsSuppressed());
  doubleTapOption();
  EXPECT_TRUE(session.activeSession());
}

TEST_F(WalkthroughHooksTest, TheHelloIsAnsweredWhenTheAssistantSpeaksAndThePermissionsReachTheirServices) {
  OnboardingModel& model = openWalkthrough();
  while (model.step() != OnboardingStep::sayHello) model.next();
  SessionModel& session = delegate->session();
  session.setState(HUDState::thinking);
  EXPECT_FALSE(model.satisfiedSteps().count(OnboardingStep::sayHello));
  session.setState(HUDState::speaking);
  EXPECT_TRUE(model.satisfiedSteps().count(OnboardingStep::sayHello));

  // Accessibility granted: the key monitor captures afresh. Speech asked for: the recognizer is
  // asked for its authorization.
  ASSERT_TRUE(model.onAccessibilityGranted);
  const std::size_t taps = rig.keys->tapsMade();
  model.onAccessibilityGranted();
  rig.scheduler.advance(2.5);  // a monitor that just saw keys restarts once they have been still
  EXPECT_GT(rig.keys->tapsMade(), taps);
  ASSERT_TRUE(model.requestSpeechAuthorization);
  const int asked = rig.recognizer->authorizationRequests();
  model.requestSpeechAuthorization();
  drainQueued();
  EXPECT_GT(rig.recognizer->authorizationRequests(), asked);
}

TEST_F(WalkthroughHooksTest, TheTrayTourWithoutATrayIconFinishesAtOnce) {
  OnboardingModel& model = openWalkthrough();
  ASSERT_TRUE(model.runSettingsTour);
  ASSERT_FALSE(delegate->statusItemScreenFrame().has_value());  // no tray on the offscreen desktop
  bool done = false;
  model.runSettingsTour([&] { done = true; });
  EXPECT_TRUE(done);
}

TEST_F(WalkthroughHooksTest, TheDrawingDemoRingsTheCardAndCompletesFiveAndAHalfSecondsLater) {
  OnboardingModel& model = openWalkthrough();
  ASSERT_TRUE(model.runDrawDemo);
  bool done = false;
  model.runDrawDemo(Rect{400, 300, 320, 180}, [&] { done = true; });
  const DovoriSwarmController& swarm = delegate->screenShowing()->swarm();
  rig.scheduler.advance(1);
  ASSERT_EQ(swarm.model().labels.size(), 1u);
  EXPECT_EQ(swarm.model().labels[0].text, "like this");
  EXPECT_FALSE(swarm.model().grains.empty());
  rig.scheduler.advance(4.4);
  EXPECT_FALSE(done);
  rig.scheduler.advance(0.1);
  EXPECT_TRUE(done);
}

TEST_F(WalkthroughHooksTest, TheLiveHelloNeedsTheMicrophoneAndALiveConversation) {
  OnboardingModel& model = openWalkthrough();
  ASSERT_TRUE(model.liveHelloAccessCheck);
  AppSettings& settings = delegate->appSettings();
  EXPECT_FALSE(model.liveHelloAccessCheck());  // no conversation can be made here
  FakeRealtimeLink* link = nullptr;
  delegate->installRealtimeFactory([&link]() -> std::unique_ptr<RealtimeLink> {
    auto made = std::make_unique<FakeRealtimeLink>();
    link = made.get();
    return made;
  });
  settings.setHasKestroSessionSaved(true);
  settings.setVoiceEnabled(!settings.voiceEnabled());  // the access is read afresh
  EXPECT_TRUE(model.liveHelloAccessCheck());
  settings.setMicMuted(true);
  EXPECT_FALSE(model.liveHelloAccessCheck());
  settings.setMicMuted(false);

  // Leaving the hello ends a running conversation and puts the display away; with none running
  // it changes nothing.
  ASSERT_TRUE(model.onSayHelloEnded);
  model.onSayHelloEnded();
  EXPECT_FALSE(delegate->session().hudSuppressedByUser());
  delegate->activateRealtime(false);
  ASSERT_NE(link, nullptr);
  link->running = true;
  model.onSayHelloEnded();
  EXPECT_FALSE(link->isRunning());
  EXPECT_GE(link->stops, 1);
  EXPECT_FALSE(delegate->session().activeSession());
  EXPECT_FALSE(delegate->session().hudVisible());
  EXPECT_TRUE(delegate->session().hudSuppressedByUser());
}

TEST_F(WalkthroughHooksTest, CommandsThatNeedAnAccountAskForASignInAndTheWalkthroughFollowsIt) {
  // Signed out on this machine before: the hint remembers the address.
  SessionPresence(rig.defaults).record(std::string("cy@example.com"), std::string("u3"), rig.clock.now());
  delegate = rig.makeDelegate();
  std::vector<SignInRequest> requests;
  bool windowUp = false;
  delegate->windows().signIn = [&](SignInRequest r) { requests.push_back(std::move(r)); };
  delegate->windows().raiseSignIn = [&] { return windowUp; };
  delegate->applicationDidFinishLaunching();
  ASSERT_TRUE(testing::waitUntil([&] { return requests.size() == 1; }));  // the launch's own

  // The walkthrough from the menu: a sign-in instead, prefilled and returning, not from the settings.
  delegate->statusMenu()->action("Setup walkthrough\u2026")->trigger();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(delegate->walkthrough(), nullptr);
  EXPECT_EQ(requests[1].prefillEmail, std::optional<std::string>("cy@example.com"));
  EXPECT_TRUE(requests[1].returning);
  EXPECT_FALSE(requests[1].openedFromSettings);
  // With the sign-in window on screen it is brought forward instead of a new one.
  windowUp = true;
  delegate->statusMenu()->action("Settings\u2026")->trigger();
  EXPECT_EQ(requests.size(), 2u);

  // Signing in there: the walkthrough was never finished, so it opens.
  rig.storeSession("cy@example.com");
  requests[1].onFinished();
  EXPECT_TRUE(delegate->authenticationResolved());
  ASSERT_NE(delegate->walkthrough(), nullptr);
  EXPECT_TRUE(delegate->walkthrough()->window().isVisible());
}

TEST_F(WalkthroughHooksTest, TheModelSetupPromptOpensTheSettingsOnceEver) {
  struct Row {
    const char* what;
    bool ownKeyMode;
    bool keySaved;
    int opened;  // settings windows on the first launch
  };
  const std::vector<Row> rows{
      {"own key mode without a key", true, false, 1},
      {"own key mode with a key", true, true, 0},
      {"account mode with a session", false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ShellRig fresh;
    fresh.storeSession();
    fresh.defaults.setInteger("Kestro.onboardingVersion", 4);
    if (row.ownKeyMode) fresh.defaults.setString("Kestro.llmAccessMode", "byok");
    if (row.keySaved) fresh.keychain.save(KeychainStore::Slot::claudeBrain, "sk-ant-test");
    int opened = 0;
    for (int launch = 0; launch < 2; ++launch) {
      auto d = fresh.makeDelegate();
      d->windows().settings = [&] { ++opened; };
      d->applicationDidFinishLaunching();
      ASSERT_TRUE(testing::waitUntil([&] { return d->launchDecisionResolved(); }));
      testing::waitUntil([&] {
        drainQueued();
        return d->appSettings().isKeychainLoaded();
      });
      drainQueued();
      // Shown at most on the first launch, and remembered.
      EXPECT_EQ(opened, row.opened) << "launch " << launch;
      EXPECT_EQ(fresh.defaults.plainBool("Kestro.llmSetupPrompted"), row.opened == 1);
    }
  }
}

}  // namespace
}  // namespace kestro
