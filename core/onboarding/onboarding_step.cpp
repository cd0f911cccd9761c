#include "core/onboarding/onboarding_step.h"

namespace kestro::OnboardingFlow {

std::string_view name(OnboardingStep step) {
  switch (step) {
    case OnboardingStep::welcome: return "welcome";
    case OnboardingStep::signIn: return "signIn";
    case OnboardingStep::microphone: return "microphone";
    case OnboardingStep::speech: return "speech";
    case OnboardingStep::accessibility: return "accessibility";
    case OnboardingStep::screenRecording: return "screenRecording";
    case OnboardingStep::location: return "location";
    case OnboardingStep::wakeGesture: return "wakeGesture";
    case OnboardingStep::sayHello: return "sayHello";
    case OnboardingStep::interruptGesture: return "interruptGesture";
    case OnboardingStep::typeGesture: return "typeGesture";
    case OnboardingStep::drawDemo: return "drawDemo";
    case OnboardingStep::settingsTour: return "settingsTour";
    case OnboardingStep::firstAsks: return "firstAsks";
    case OnboardingStep::done: return "done";
  }
  return "welcome";
}

std::optional<OnboardingStep> following(OnboardingStep step) {
  const int next = position(step) + 1;
  if (next >= static_cast<int>(kAllOnboardingSteps.size())) return std::nullopt;
  return kAllOnboardingSteps[static_cast<std::size_t>(next)];
}

std::optional<OnboardingStep> preceding(OnboardingStep step) {
  const int previous = position(step) - 1;
  if (previous < 0) return std::nullopt;
  return kAllOnboardingSteps[static_cast<std::size_t>(previous)];
}

std::optional<PermissionKind> permissionKind(OnboardingStep step) {
  switch (step) {
    case OnboardingStep::microphone: return PermissionKind::microphone;
    case OnboardingStep::speech: return PermissionKind::speech;
    case OnboardingStep::accessibility: return PermissionKind::accessibility;
    case OnboardingStep::screenRecording: return PermissionKind::screenRecording;
    case OnboardingStep::location: return PermissionKind::location;
    default: return std::nullopt;
  }
}

bool isPermissionStep(OnboardingStep step) { return permissionKind(step).has_value(); }

bool isGestureStep(OnboardingStep step) { return expectedGesture(step).has_value(); }

std::optional<WakeGesture> expectedGesture(OnboardingStep step) {
  switch (step) {
    case OnboardingStep::wakeGesture: return WakeGesture::optionDouble;
    case OnboardingStep::interruptGesture: return WakeGesture::optionSingle;
    case OnboardingStep::typeGesture: return WakeGesture::controlDouble;
    default: return std::nullopt;
  }
}

bool canContinue(OnboardingStep step, const std::set<OnboardingStep>& satisfied) {
  return !isGestureStep(step) || satisfied.count(step) > 0;
}

std::string_view continueTitle(OnboardingStep step, bool sessionSaved) {
  switch (step) {
    case OnboardingStep::welcome: return "Get started";
    case OnboardingStep::signIn: return sessionSaved ? "Continue" : "Skip for now";
    case OnboardingStep::done: return "Finish";
    default: return "Continue";
  }
}

Footer footer(OnboardingStep step, const std::set<OnboardingStep>& satisfied, PermissionState permission,
              bool sessionSaved) {
  Footer f;
  f.showsBack = step != OnboardingStep::welcome;
  using Style = FooterButton::Style;
  if (isGestureStep(step) && !canContinue(step, satisfied)) {
    f.right = {"Skip", Style::borderless, false, true};
  } else if (isPermissionStep(step) && permission != PermissionState::granted &&
             permission != PermissionState::unavailable) {
    f.right = {"Skip for now", Style::bordered, false, false};
  } else {
    f.right = {continueTitle(step, sessionSaved), Style::prominent, true, false};
  }
  return f;
}

}  // namespace kestro::OnboardingFlow
