// The walkthrough's model over scripted permissions and a hand-driven clock.

#include <gtest/gtest.h>

#include "app/onboarding/onboarding_test_rig.h"

namespace kestro {
namespace {

using Step = OnboardingStep;
using testing::OnboardingRig;

class OnboardingModelTest : public ::testing::Test {
 protected:
  void SetUp() override { model = rig.makeModel(); }
  void goTo(Step step) {
    while (model->step() != step) model->next();
  }
  int changesDuring(const std::function<void()>& action) {
    int changes = 0;
    auto c = QObject::connect(model.get(), &OnboardingModel::changed, [&] { ++changes; });
    action();
    QObject::disconnect(c);
    return changes;
  }

  OnboardingRig rig;
  std::unique_ptr<OnboardingModel> model;
};

TEST_F(OnboardingModelTest, TheWakePageWaitsForTheRealDoubleTapOfAlt) {
  goTo(Step::wakeGesture);
  for (WakeGesture wrong : {WakeGesture::optionTriple, WakeGesture::controlDouble, WakeGesture::optionSingle}) {
    EXPECT_EQ(changesDuring([&] { model->noteGesture(wrong); }), 0);
    rig.scheduler.advance(2);
    EXPECT_EQ(model->step(), Step::wakeGesture);
    EXPECT_FALSE(model->canContinue());
  }
  model->noteGesture(WakeGesture::optionDouble);
  // "Continue" at once; the page moves on by itself 1.1 s later.
  EXPECT_TRUE(model->canContinue());
  EXPECT_EQ(OnboardingFlow::footer(model->step(), model->satisfiedSteps(), PermissionState::denied, true).right.title, "Continue");
  rig.scheduler.advance(1.0);
  EXPECT_EQ(model->step(), Step::wakeGesture);
  rig.scheduler.advance(0.1);
  EXPECT_EQ(model->step(), Step::sayHello);

  // Continue pressed within the 1.1 s moves one step only.
  goTo(Step::typeGesture);
  model->noteGesture(WakeGesture::controlDouble);
  rig.scheduler.advance(0.5);
  model->next();
  EXPECT_EQ(model->step(), Step::drawDemo);
  rig.scheduler.advance(1.0);
  EXPECT_EQ(model->step(), Step::drawDemo);

  // A practised step schedules nothing more, and does not move on by itself.
  model->back();
  ASSERT_EQ(model->step(), Step::typeGesture);
  const std::size_t pending = rig.scheduler.pendingCount();
  model->noteGesture(WakeGesture::controlDouble);
  EXPECT_EQ(rig.scheduler.pendingCount(), pending);
  rig.scheduler.advance(2);
  EXPECT_EQ(model->step(), Step::typeGesture);
}

TEST_F(OnboardingModelTest, SkipMarksTheGestureDoneAndBackShowsItDone) {
  goTo(Step::interruptGesture);
  model->skipGesture();
  EXPECT_EQ(model->step(), Step::typeGesture);
  model->back();
  EXPECT_TRUE(model->satisfiedSteps().count(Step::interruptGesture));
  EXPECT_TRUE(model->canContinue());
  // "Skip" anywhere else does nothing.
  goTo(Step::drawDemo);
  model->skipGesture();
  EXPECT_EQ(model->step(), Step::drawDemo);
}

TEST_F(OnboardingModelTest, ASavedSessionSkipsTheSignInStep) {
  model->skipSignInIfAlreadyDone();  // on welcome: nothing
  EXPECT_EQ(model->step(), Step::welcome);
  model->next();
  model->skipSignInIfAlreadyDone();
  EXPECT_EQ(model->step(), Step::signIn);
  rig.settings.setHasKestroSessionSaved(true);
  model->skipSignInIfAlreadyDone();
  EXPECT_EQ(model->step(), Step::microphone);
  // Back goes past the page that would pass a signed-in user straight on again.
  model->back();
  EXPECT_EQ(model->step(), Step::welcome);
  model->back();  // on welcome: nothing at all
  EXPECT_EQ(model->step(), Step::welcome);
  // Signed out, the sign-in page is where Back goes.
  rig.settings.setHasKestroSessionSaved(false);
  goTo(Step::microphone);
  model->back();
  EXPECT_EQ(model->step(), Step::signIn);
}

// The window steps aside only for a program it can stand beside: a request Kestro answers itself
// and a "Check again" move nothing; Kestro asks nothing for accessibility, whose page gives the
// steps and the reason at once.
TEST_F(OnboardingModelTest, OnlyAnOpenedProgramHandsOff) {
  rig.permissions.set(PermissionKind::microphone, PermissionState::notDetermined);
  rig.permissions.set(PermissionKind::accessibility, PermissionState::denied, "Assistive technologies are switched off.");
  model = rig.makeModel();
  goTo(Step::microphone);
  ASSERT_EQ(model->callToAction(PermissionKind::microphone).title, "Allow microphone");
  model->perform(PermissionCallToAction::Action::requestFromSystem, PermissionKind::microphone);
  EXPECT_FALSE(model->handedOffToSystemSettings());

  goTo(Step::accessibility);
  PermissionCallToAction cta = model->callToAction(PermissionKind::accessibility);
  EXPECT_EQ(cta.title, "Check again");
  EXPECT_FALSE(cta.offersSettingsFallback);
  EXPECT_EQ(cta.steps.size(), 3u);
  EXPECT_EQ(cta.steps[0].command, "gsettings set org.gnome.desktop.interface toolkit-accessibility true");
  EXPECT_EQ(cta.hint, "Assistive technologies are switched off.");
  const int refreshes = rig.permissions.refreshes();
  model->perform(cta.action, PermissionKind::accessibility);
  EXPECT_EQ(rig.permissions.refreshes(), refreshes + 1);
  EXPECT_FALSE(model->handedOffToSystemSettings());
  // The bus stops answering: the same page gives that reason and its own steps.
  rig.permissions.set(PermissionKind::accessibility, PermissionState::denied, "The accessibility bus isn't answering.");
  rig.permissions.edit().accessibilityBlock = platform::AccessibilityBlock::noRegistry;
  EXPECT_EQ(changesDuring([&] { rig.scheduler.advance(1.0); }), 1);
  cta = model->callToAction(PermissionKind::accessibility);
  EXPECT_EQ(cta.hint, "The accessibility bus isn't answering.");
  EXPECT_EQ(cta.steps[0].command, "sudo apt install at-spi2-core");
  // Nothing to open for it: no hand-off (the window stays in the middle).
  model->openSystemSettings(PermissionKind::accessibility);
  EXPECT_FALSE(model->handedOffToSystemSettings());
  EXPECT_TRUE(rig.workspace.openedPanels().empty());

  // The grant, once the user switched it on, runs the shell's hook once.
  int granted = 0;
  model->onAccessibilityGranted = [&] { ++granted; };
  rig.permissions.set(PermissionKind::accessibility, PermissionState::granted);
  rig.scheduler.advance(1.0);
  EXPECT_TRUE(model->accessibilityGranted());
  rig.scheduler.advance(5.0);
  EXPECT_EQ(granted, 1);
}

TEST_F(OnboardingModelTest, TheSettingsButtonAsksFirstThenOpensTheProgram) {
  rig.permissions.set(PermissionKind::microphone, PermissionState::notDetermined);
  model = rig.makeModel();
  goTo(Step::microphone);
  model->openSystemSettings(PermissionKind::microphone);
  EXPECT_TRUE(model->handedOffToSystemSettings());
  ASSERT_EQ(rig.workspace.openedPanels().size(), 1u);
  EXPECT_EQ(rig.workspace.openedPanels()[0].arguments, std::vector<std::string>{"sound"});
  EXPECT_TRUE(model->promptedKinds().count(PermissionKind::microphone));
  // Moving on ends the hand-off.
  model->next();
  EXPECT_FALSE(model->handedOffToSystemSettings());
  // Location's place is Kestro's own Settings, and "Check again" only looks again.
  rig.location.authorizationAnswer = LocationSharingControl::Authorization::deniedOrRestricted;
  model->openSystemSettings(PermissionKind::location);
  EXPECT_EQ(rig.kestroSettingsOpened, 1);
  const int refreshes = rig.permissions.refreshes();
  model->perform(PermissionCallToAction::Action::checkAgain, PermissionKind::screenRecording);
  EXPECT_EQ(rig.permissions.refreshes(), refreshes + 1);
}

// Unseen (minimised, hidden), the walkthrough polls nothing, holds no peer and takes no gesture;
// seen again, it polls on. Ended, it stays quiet.
TEST_F(OnboardingModelTest, AnUnseenWalkthroughPollsNothingAndTakesNoGesture) {
  EXPECT_TRUE(model->isPolling());
  EXPECT_EQ(rig.permissions.holds(), 1);
  goTo(Step::wakeGesture);
  model->setSeen(false);
  EXPECT_FALSE(model->isPolling());
  EXPECT_EQ(rig.permissions.holds(), 0);
  const int refreshes = rig.permissions.refreshes();
  rig.scheduler.advance(10.0);
  EXPECT_EQ(rig.permissions.refreshes(), refreshes);
  model->noteGesture(WakeGesture::optionDouble);
  rig.scheduler.advance(2.0);
  EXPECT_EQ(model->step(), Step::wakeGesture) << "a page nobody saw was passed";
  EXPECT_FALSE(model->satisfiedSteps().count(Step::wakeGesture));
  model->setSeen(true);
  EXPECT_TRUE(model->isPolling());
  EXPECT_EQ(rig.permissions.holds(), 1);
  model->noteGesture(WakeGesture::optionDouble);
  rig.scheduler.advance(2.0);
  EXPECT_EQ(model->step(), Step::sayHello);
  model->handleWindowClosed();
  model->setSeen(false);
  model->setSeen(true);
  EXPECT_FALSE(model->isPolling());
  EXPECT_EQ(rig.permissions.holds(), 0);
}

TEST_F(OnboardingModelTest, UnchangedTicksPublishNothing) {
  EXPECT_EQ(changesDuring([&] { rig.scheduler.advance(10.0); }), 0);
  EXPECT_GE(rig.permissions.refreshes(), 10);
  rig.permissions.set(PermissionKind::speech, PermissionState::denied);
  EXPECT_EQ(changesDuring([&] { rig.scheduler.advance(1.0); }), 1);
  EXPECT_EQ(model->speechState(), PermissionState::denied);
}

TEST_F(OnboardingModelTest, DemonstrationsRunOnceAtATimeWithSafetyResets) {
  int tours = 0;
  std::function<void()> finishTour;
  model->runSettingsTour = [&](std::function<void()> completion) {
    ++tours;
    finishTour = std::move(completion);
  };
  model->startSettingsTour();
  model->startSettingsTour();
  EXPECT_EQ(tours, 1);
  EXPECT_TRUE(model->tourRunning());
  rig.scheduler.advance(5.9);
  EXPECT_TRUE(model->tourRunning());
  rig.scheduler.advance(0.1);
  EXPECT_FALSE(model->tourRunning());
  EXPECT_FALSE(model->tourShown());
  // A completion after the reset still counts as shown.
  finishTour();
  rig.scheduler.runDue();
  EXPECT_TRUE(model->tourShown());

  std::vector<Rect> rings;
  model->runDrawDemo = [&](Rect rect, std::function<void()>) { rings.push_back(rect); };
  model->startDrawDemo(Rect{10, 20, 30, 40});
  model->startDrawDemo(Rect{1, 1, 1, 1});
  EXPECT_EQ(rings, (std::vector<Rect>{Rect{10, 20, 30, 40}}));
  rig.scheduler.advance(7.9);
  EXPECT_TRUE(model->drawDemoRunning());
  rig.scheduler.advance(0.1);
  EXPECT_FALSE(model->drawDemoRunning());
  EXPECT_FALSE(model->drawDemoShown());
  // Without a hook the flag runs out alone.
  model->runDrawDemo = nullptr;
  model->startDrawDemo(Rect{10, 20, 30, 40});
  rig.scheduler.advance(8.0);
  EXPECT_FALSE(model->drawDemoRunning());
}

TEST(OnboardingModelEnd, FinishWritesTheMarkersAndOpensSettingsExactlyWhenTheCredentialIsMissing) {
  struct Case {
    const char* label;
    LLMAccessMode mode;
    bool session;
    bool key;
    bool settingsGone;
    bool opensSettings;
  };
  const std::vector<Case> cases = {
      {"managed, signed in", LLMAccessMode::kestroManaged, true, false, false, false},
      {"managed, no session", LLMAccessMode::kestroManaged, false, true, false, true},
      {"own key saved", LLMAccessMode::bringYourOwnKey, false, true, false, false},
      {"own key missing", LLMAccessMode::bringYourOwnKey, true, false, false, true},
      {"no settings model", LLMAccessMode::kestroManaged, true, true, true, true},
  };
  for (const Case& c : cases) {
    OnboardingRig rig;
    rig.settings.setLlmAccessMode(c.mode);
    rig.settings.setHasKestroSessionSaved(c.session);
    rig.settings.setHasClaudeKeySaved(c.key);
    auto model = std::make_unique<OnboardingModel>(
        OnboardingModel::Services{rig.services, rig.scheduler, nullptr}, c.settingsGone ? nullptr : &rig.settings,
        [&] { ++rig.settingsOpened; }, [&] { ++rig.finishes; });
    while (model->step() != Step::done) model->next();
    model->next();
    EXPECT_EQ(rig.defaults.integerValue("Kestro.onboardingVersion"), 4) << c.label;
    EXPECT_EQ(rig.defaults.boolValue("Kestro.onboardingCompleted"), true) << c.label;
    EXPECT_EQ(rig.finishes, 1) << c.label;
    EXPECT_EQ(rig.settingsOpened, c.opensSettings ? 1 : 0) << c.label;
    EXPECT_FALSE(model->isPolling()) << c.label;
  }
}

TEST_F(OnboardingModelTest, ClosingOnAPracticeStepReturnsToWelcomeAndEndsTheHello) {
  int helloEnded = 0;
  model->onSayHelloEnded = [&] { ++helloEnded; };
  goTo(Step::wakeGesture);
  model->handleWindowClosed();
  EXPECT_EQ(model->step(), Step::welcome);
  EXPECT_FALSE(model->isPolling());

  auto second = rig.makeModel();
  second->onSayHelloEnded = [&] { ++helloEnded; };
  while (second->step() != Step::sayHello) second->next();
  second->noteLiveReplySpoken();
  EXPECT_TRUE(second->satisfiedSteps().count(Step::sayHello));
  second->next();  // leaving the hello ends it
  EXPECT_EQ(helloEnded, 1);
  second->back();
  second->handleWindowClosed();
  EXPECT_EQ(helloEnded, 2);
  EXPECT_EQ(second->step(), Step::sayHello);
}

// Seeded from the first probe: a walkthrough opened with capture already possible asks for no
// restart; only a later change to granted does.
TEST(OnboardingModelMends, ScreenAccessAskingForARestartOnlyWhenItCameDuringTheWalkthrough) {
  OnboardingRig rig;
  auto alreadyGranted = rig.makeModel();
  EXPECT_TRUE(alreadyGranted->screenRecordingGranted());
  EXPECT_FALSE(alreadyGranted->screenRecordingNeedsRelaunch());
  rig.scheduler.advance(3.0);
  EXPECT_FALSE(alreadyGranted->screenRecordingNeedsRelaunch());

  rig.permissions.set(PermissionKind::screenRecording, PermissionState::denied, "This is a Wayland session.");
  auto missing = rig.makeModel();
  EXPECT_FALSE(missing->screenRecordingNeedsRelaunch());
  rig.permissions.set(PermissionKind::screenRecording, PermissionState::granted);
  rig.scheduler.advance(1.0);
  EXPECT_TRUE(missing->screenRecordingNeedsRelaunch());
}

// Finishing with a restart writes the markers and closes the window, then asks for the restart
// (which quits only once the new instance runs), never for Settings.
TEST(OnboardingModelMends, FinishAndRestartWritesTheMarkersEvenWhenNoNewInstanceStarts) {
  for (bool starts : {true, false}) {
    OnboardingRig rig;
    rig.relaunchStarts = starts;
    auto model = rig.makeModel();
    model->finishAndRelaunch();
    EXPECT_EQ(rig.defaults.integerValue("Kestro.onboardingVersion"), 4);
    EXPECT_EQ(rig.defaults.boolValue("Kestro.onboardingCompleted"), true);
    EXPECT_EQ(rig.finishes, 1);
    EXPECT_EQ(rig.relaunches, 1);
    EXPECT_EQ(rig.settingsOpened, 0);
  }
}

}  // namespace
}  // namespace kestro
