#include <gtest/gtest.h>

#include "core/onboarding/onboarding_step.h"
#include "core/onboarding/permission_flow.h"
#include "core/onboarding/preflight_rules.h"
#include "core/onboarding/prompt_memory_rules.h"
#include "core/testing/foreign_system_words.h"

namespace kestro {
namespace {

using Action = PermissionCallToAction::Action;

const std::vector<PermissionStep> kMicSteps = {"Connect a microphone or headset.",
                                            "Choose it as the input device in your sound settings.",
                                            "Come back here \u2014 this turns green by itself."};
const std::vector<PermissionStep> kSpeechSteps = {
    {"Install the offline speech model:", "sudo apt install pocketsphinx-en-us"},
    "Come back here \u2014 this turns green by itself."};
const std::vector<PermissionStep> kAccessSteps = {
    {"Switch on the desktop's assistive technologies in a terminal:",
     "gsettings set org.gnome.desktop.interface toolkit-accessibility true"},
    "Programs that were already open may need to be opened again.", "Come back here \u2014 this turns green by itself."};
const std::vector<PermissionStep> kScreenSteps = {"Kestro sees the screen only in an X11 session.",
                                               "Log out, pick an Xorg session at the login screen and log in.",
                                               "Open Kestro again."};
const std::vector<PermissionStep> kLocationSteps = {"Open Kestro's Settings.",
                                                 "Under Integrations, switch on \"Share my location\"."};

TEST(PermissionFlow, CallToActionForEveryKindPromptAndProgram) {
  struct Case {
    PermissionKind kind;
    bool prompt;
    bool program;
    PermissionCallToAction expected;
  };
  const std::string hint = "The reason.";
  auto open = [&](const char* title, std::vector<PermissionStep> steps) {
    return PermissionCallToAction{title, Action::openSystemSettings, std::move(steps), hint, false};
  };
  auto again = [&](std::vector<PermissionStep> steps) {
    return PermissionCallToAction{"Check again", Action::checkAgain, std::move(steps), hint, false};
  };
  auto request = [](const char* title, bool fallback) {
    return PermissionCallToAction{title, Action::requestFromSystem, {}, std::nullopt, fallback};
  };
  const std::vector<Case> cases = {
      {PermissionKind::microphone, true, true, request("Allow microphone", false)},
      {PermissionKind::microphone, true, false, request("Allow microphone", false)},
      {PermissionKind::microphone, false, true, open("Open Sound Settings", kMicSteps)},
      {PermissionKind::microphone, false, false, again(kMicSteps)},
      {PermissionKind::speech, true, true, request("Allow speech recognition", false)},
      {PermissionKind::speech, true, false, request("Allow speech recognition", false)},
      {PermissionKind::speech, false, true, again(kSpeechSteps)},
      {PermissionKind::speech, false, false, again(kSpeechSteps)},
      // Kestro does not switch assistive technologies on: the steps say how, whatever is asked.
      {PermissionKind::accessibility, true, true, again(kAccessSteps)},
      {PermissionKind::accessibility, true, false, again(kAccessSteps)},
      {PermissionKind::accessibility, false, true, again(kAccessSteps)},
      {PermissionKind::accessibility, false, false, again(kAccessSteps)},
      // Nothing in a session gives screen viewing: never a request, whatever is asked.
      {PermissionKind::screenRecording, true, true, again(kScreenSteps)},
      {PermissionKind::screenRecording, true, false, again(kScreenSteps)},
      {PermissionKind::screenRecording, false, true, again(kScreenSteps)},
      {PermissionKind::screenRecording, false, false, again(kScreenSteps)},
      {PermissionKind::location, true, true, request("Allow location", false)},
      {PermissionKind::location, true, false, request("Allow location", false)},
      {PermissionKind::location, false, true, open("Open Kestro Settings", kLocationSteps)},
      {PermissionKind::location, false, false, open("Open Kestro Settings", kLocationSteps)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.kind)) + " prompt=" + std::to_string(c.prompt) +
                 " program=" + std::to_string(c.program));
    EXPECT_EQ(PermissionFlow::callToAction(c.kind, c.prompt, c.program, hint), c.expected);
  }
}

// The accessibility page's steps follow what keeps accessibility off.
TEST(PermissionFlow, AccessibilityStepsFollowWhatKeepsItOff) {
  using Status = AccessibilityStatus;
  auto steps = [](Status status) {
    return PermissionFlow::callToAction(PermissionKind::accessibility, true, true, "why", status).steps;
  };
  EXPECT_EQ(steps(Status::switchedOff), kAccessSteps);
  EXPECT_EQ(steps(Status::notAnswering),
            (std::vector<PermissionStep>{{"Install the accessibility bus if it's missing:", "sudo apt install at-spi2-core"},
                                         "Log out and back in, then come back here."}));
  EXPECT_EQ(steps(Status::noX11Input),
            (std::vector<PermissionStep>{
                "Log out, pick an Xorg session at the login screen (for example \"GNOME on Xorg\") and log in.",
                "Open Kestro again."}));
}

// The words a person reads name the desktop Kestro runs on, never another system's.
TEST(PermissionFlow, NoTextNamesAnotherSystemsSettings) {
  std::vector<std::string> texts = {PermissionTexts::kListTitle, PermissionTexts::kListFooter,
                                    PermissionFlow::kSettingsFallbackTitle, PreflightRules::kNoX11Message,
                                    PreflightRules::kNoRegistryMessage, PreflightRules::kScreenshotMessage};
  for (PermissionKind kind : kAllPermissionKinds) {
    texts.push_back(PermissionTexts::listTitle(kind));
    texts.push_back(PermissionTexts::grantedText(kind));
    texts.push_back(PermissionTexts::missingText(kind));
    for (bool prompt : {true, false})
      for (bool program : {true, false}) {
        const PermissionCallToAction cta = PermissionFlow::callToAction(kind, prompt, program);
        texts.push_back(cta.title);
        for (const PermissionStep& step : cta.steps) {
          texts.push_back(step.text);
          texts.push_back(step.command);
        }
      }
  }
  for (const std::string& text : texts) {
    EXPECT_FALSE(testing::foreignSystemWord(text)) << text;
  }
  EXPECT_EQ(testing::foreignSystemWord("Control your Mac (Accessibility)"), "Mac");
  EXPECT_FALSE(testing::foreignSystemWord("Machine and macro"));
  EXPECT_STREQ(PermissionTexts::listTitle(PermissionKind::accessibility), "Control your computer (Accessibility)");
}

TEST(PromptMemoryRules, ReadsKindsDropsUnknownTextsAndWritesSortedOnlyOnChange) {
  EXPECT_EQ(PromptMemoryRules::fired({"speech", "bogus"}), std::set<PermissionKind>{PermissionKind::speech});
  EXPECT_TRUE(PromptMemoryRules::fired({"Speech", ""}).empty());

  std::set<PermissionKind> fired = PromptMemoryRules::fired({"speech", "bogus"});
  auto first = PromptMemoryRules::afterNoting(fired, PermissionKind::screenRecording);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (std::vector<std::string>{"screenRecording", "speech"}));
  fired = PromptMemoryRules::fired(*first);
  auto second = PromptMemoryRules::afterNoting(fired, PermissionKind::accessibility);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (std::vector<std::string>{"accessibility", "screenRecording", "speech"}));
  fired = PromptMemoryRules::fired(*second);
  EXPECT_FALSE(PromptMemoryRules::afterNoting(fired, PermissionKind::accessibility));
  EXPECT_FALSE(PromptMemoryRules::afterNoting(fired, PermissionKind::speech));
}

TEST(OnboardingFlow, FooterForEveryStep) {
  using S = OnboardingStep;
  using Style = OnboardingFlow::FooterButton::Style;
  using State = PermissionState;
  struct Case {
    S step;
    bool satisfied;
    PermissionState permission;
    bool session;
    bool back;
    std::string_view title;
    Style style;
    bool returnKey, marks;
  };
  const std::vector<Case> cases = {
      {S::welcome, false, State::denied, true, false, "Get started", Style::prominent, true, false},
      {S::signIn, false, State::denied, true, true, "Continue", Style::prominent, true, false},
      {S::signIn, false, State::denied, false, true, "Skip for now", Style::prominent, true, false},
      {S::microphone, false, State::denied, true, true, "Skip for now", Style::bordered, false, false},
      {S::microphone, false, State::granted, true, true, "Continue", Style::prominent, true, false},
      {S::speech, false, State::denied, true, true, "Skip for now", Style::bordered, false, false},
      {S::speech, false, State::granted, true, true, "Continue", Style::prominent, true, false},
      {S::accessibility, false, State::denied, true, true, "Skip for now", Style::bordered, false, false},
      {S::accessibility, false, State::granted, true, true, "Continue", Style::prominent, true, false},
      {S::screenRecording, false, State::denied, true, true, "Skip for now", Style::bordered, false, false},
      {S::screenRecording, false, State::granted, true, true, "Continue", Style::prominent, true, false},
      {S::location, false, State::denied, true, true, "Skip for now", Style::bordered, false, false},
      {S::location, false, State::granted, true, true, "Continue", Style::prominent, true, false},
      // Not available on this computer: nothing to fix, so the step does not hold the user.
      {S::location, false, State::unavailable, true, true, "Continue", Style::prominent, true, false},
      {S::microphone, false, State::notDetermined, true, true, "Skip for now", Style::bordered, false, false},
      {S::wakeGesture, false, State::denied, true, true, "Skip", Style::borderless, false, true},
      {S::wakeGesture, true, State::denied, true, true, "Continue", Style::prominent, true, false},
      {S::sayHello, false, State::denied, true, true, "Continue", Style::prominent, true, false},
      {S::interruptGesture, false, State::denied, true, true, "Skip", Style::borderless, false, true},
      {S::interruptGesture, true, State::denied, true, true, "Continue", Style::prominent, true, false},
      {S::typeGesture, false, State::denied, true, true, "Skip", Style::borderless, false, true},
      {S::typeGesture, true, State::denied, true, true, "Continue", Style::prominent, true, false},
      {S::drawDemo, false, State::denied, true, true, "Continue", Style::prominent, true, false},
      {S::settingsTour, false, State::denied, true, true, "Continue", Style::prominent, true, false},
      {S::firstAsks, false, State::denied, true, true, "Continue", Style::prominent, true, false},
      {S::done, false, State::denied, false, true, "Finish", Style::prominent, true, false},
  };
  std::set<S> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(OnboardingFlow::name(c.step)));
    covered.insert(c.step);
    const std::set<S> satisfied = c.satisfied ? std::set<S>{c.step} : std::set<S>{};
    const OnboardingFlow::Footer f = OnboardingFlow::footer(c.step, satisfied, c.permission, c.session);
    EXPECT_EQ(f.showsBack, c.back);
    EXPECT_EQ(f.right, (OnboardingFlow::FooterButton{c.title, c.style, c.returnKey, c.marks}));
    EXPECT_EQ(OnboardingFlow::canContinue(c.step, satisfied), !(c.marks));
  }
  EXPECT_EQ(covered.size(), kAllOnboardingSteps.size());
}

TEST(OnboardingFlow, OrderKindsAndGestures) {
  for (std::size_t i = 0; i < kAllOnboardingSteps.size(); ++i)
    EXPECT_EQ(OnboardingFlow::position(kAllOnboardingSteps[i]), static_cast<int>(i));
  EXPECT_FALSE(OnboardingFlow::preceding(OnboardingStep::welcome));
  EXPECT_FALSE(OnboardingFlow::following(OnboardingStep::done));
  EXPECT_EQ(OnboardingFlow::following(OnboardingStep::wakeGesture), OnboardingStep::sayHello);
  EXPECT_EQ(OnboardingFlow::permissionKind(OnboardingStep::screenRecording), PermissionKind::screenRecording);
  EXPECT_FALSE(OnboardingFlow::permissionKind(OnboardingStep::sayHello));
  EXPECT_EQ(OnboardingFlow::expectedGesture(OnboardingStep::wakeGesture), WakeGesture::optionDouble);
  EXPECT_EQ(OnboardingFlow::expectedGesture(OnboardingStep::interruptGesture), WakeGesture::optionSingle);
  EXPECT_EQ(OnboardingFlow::expectedGesture(OnboardingStep::typeGesture), WakeGesture::controlDouble);
  EXPECT_FALSE(OnboardingFlow::expectedGesture(OnboardingStep::sayHello));
}

TEST(PreflightRules, NeedsDecisionsAndTheSharedGate) {
  using namespace PreflightRules;
  for (const char* name : {"screen_snapshot", "screen_act", "screen_click_at", "type_into_doc", "write_in_doc",
                           "point_at_element", "press_key"})
    EXPECT_EQ(need(name), Need::accessibility) << name;
  EXPECT_EQ(need("take_screenshot"), Need::screenshot);
  for (const char* name : {"open_app", "Screen_Snapshot", "take_screenshot ", ""}) EXPECT_EQ(need(name), Need::none) << name;

  const Time t0{std::chrono::hours(1)};
  struct Case {
    const char* label;
    Need need;
    AccessibilityGap gap;
    bool capturable;
    std::optional<Time> last;
    std::optional<PermissionRefusal> refusal;
    bool opens;
  };
  const PermissionRefusal noX11{kNoX11Message, kAccessibilityOutcome};
  const PermissionRefusal noRegistry{kNoRegistryMessage, kAccessibilityOutcome};
  const PermissionRefusal screen{kScreenshotMessage, kScreenRecordingOutcome};
  const std::vector<Case> cases = {
      {"first miss opens", Need::accessibility, AccessibilityGap::noX11Input, true, std::nullopt, noX11, true},
      {"299 s later", Need::accessibility, AccessibilityGap::noRegistry, true, t0 - std::chrono::seconds(299),
       noRegistry, false},
      {"300 s later", Need::accessibility, AccessibilityGap::noRegistry, true, t0 - std::chrono::seconds(300),
       noRegistry, true},
      {"screen miss shares the gate", Need::screenshot, AccessibilityGap::noX11Input, false,
       t0 - std::chrono::seconds(10), screen, false},
      {"screenshot with capture passes", Need::screenshot, AccessibilityGap::noX11Input, true, std::nullopt,
       std::nullopt, false},
      {"accessibility usable passes", Need::accessibility, AccessibilityGap::none, false, std::nullopt, std::nullopt,
       false},
      {"other tools pass", Need::none, AccessibilityGap::noX11Input, false, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const Decision d = decide(c.need, c.gap, c.capturable, c.last, t0);
    EXPECT_EQ(d.refusal, c.refusal) << c.label;
    EXPECT_EQ(d.opens, c.opens) << c.label;
  }
}

}  // namespace
}  // namespace kestro
