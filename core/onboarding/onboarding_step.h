#pragma once
// The pages of the first-run walkthrough in their order, and the rules the footer under every
// page follows: whether the user may continue, and what its right-hand button says and does.

#include <array>
#include <optional>
#include <set>
#include <string_view>

#include "core/onboarding/permission_kind.h"
#include "core/voice/wake_gesture.h"

namespace kestro {

// Raw values are the positions.
enum class OnboardingStep {
  welcome,
  signIn,
  microphone,
  speech,
  accessibility,
  screenRecording,
  location,
  wakeGesture,
  sayHello,
  interruptGesture,
  typeGesture,
  drawDemo,
  settingsTour,
  firstAsks,
  done,
};

inline constexpr std::array<OnboardingStep, 15> kAllOnboardingSteps{
    OnboardingStep::welcome,         OnboardingStep::signIn,        OnboardingStep::microphone,
    OnboardingStep::speech,          OnboardingStep::accessibility, OnboardingStep::screenRecording,
    OnboardingStep::location,        OnboardingStep::wakeGesture,   OnboardingStep::sayHello,
    OnboardingStep::interruptGesture, OnboardingStep::typeGesture,  OnboardingStep::drawDemo,
    OnboardingStep::settingsTour,    OnboardingStep::firstAsks,     OnboardingStep::done};

namespace OnboardingFlow {

inline int position(OnboardingStep step) { return static_cast<int>(step); }
std::string_view name(OnboardingStep step);
std::optional<OnboardingStep> following(OnboardingStep step);
std::optional<OnboardingStep> preceding(OnboardingStep step);

// The permission a permission step asks for (microphone … location); none on other steps.
std::optional<PermissionKind> permissionKind(OnboardingStep step);
bool isPermissionStep(OnboardingStep step);
bool isGestureStep(OnboardingStep step);
// The gesture that completes a gesture step (two taps of Option, one tap, two taps of Control).
std::optional<WakeGesture> expectedGesture(OnboardingStep step);

// Every step but the gesture steps, which wait until they are satisfied.
bool canContinue(OnboardingStep step, const std::set<OnboardingStep>& satisfied);
// "Get started", "Finish", "Continue" (the sign-in step: "Skip for now" without a saved session).
std::string_view continueTitle(OnboardingStep step, bool sessionSaved);

struct FooterButton {
  enum class Style { prominent, bordered, borderless };
  std::string_view title;
  Style style = Style::prominent;
  bool returnKey = false;
  // "Skip" on a gesture step marks it satisfied before moving on.
  bool marksSatisfied = false;
  friend bool operator==(const FooterButton&, const FooterButton&) = default;
};

struct Footer {
  bool showsBack = false;
  FooterButton right;
  friend bool operator==(const Footer&, const Footer&) = default;
};

// `permission`: on a permission step, where its permission stands. Granted, or not available on
// this computer at all, leaves nothing to do there: the step does not hold the user.
Footer footer(OnboardingStep step, const std::set<OnboardingStep>& satisfied, PermissionState permission,
              bool sessionSaved);

}  // namespace OnboardingFlow

}  // namespace kestro
