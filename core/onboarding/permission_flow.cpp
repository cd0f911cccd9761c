/*
 * Turns a missing permission and the facts around it into the one offer to show: a button title,
 * the action behind it and, once the request is no longer offered, numbered steps and a hint.
 * callToAction tries the outcomes in a fixed order, request, then open, then check again, and
 * takes its words from the switches above it. The PermissionTexts lookups stand apart and share
 * nothing with that path. Results depend on the arguments alone: no state is kept and the desktop
 * is not queried, so the caller must pass current facts with each call.
 */
#include "core/onboarding/permission_flow.h"

namespace kestro {

namespace {

// Ends the lists whose remedy can take effect while Kestro stays open. The lists that involve
// logging out leave it out, because the page would not survive the logout.
constexpr const char* kComeBack = "Come back here \u2014 this turns green by itself.";

// Inside the returned lists a bare string becomes a step without a command, while a braced pair
// becomes words plus the terminal command. Keep a command in the second place of its pair, or it
// would run into the prose and could not be copied whole.
std::vector<PermissionStep> accessibilitySteps(AccessibilityStatus status) {
  switch (status) {
    case AccessibilityStatus::noX11Input:
      return {"Log out, pick an Xorg session at the login screen (for example \"GNOME on Xorg\") and log in.",
              "Open Kestro again."};
    case AccessibilityStatus::notAnswering:
      return {{"Install the accessibility bus if it's missing:", "sudo apt install at-spi2-core"},
              "Log out and back in, then come back here."};
    // A working status has no list of its own and shares the one for the switched-off case, so the
    // result is not empty for it either.
    case AccessibilityStatus::on:
    case AccessibilityStatus::switchedOff:
      // The desktop's accessibility bus takes this switch from the desktop's settings store,
      // whatever the desktop.
      return {{"Switch on the desktop's assistive technologies in a terminal:",
               "gsettings set org.gnome.desktop.interface toolkit-accessibility true"},
              "Programs that were already open may need to be opened again.", kComeBack};
  }
  // Reached only by a value outside the enumeration. Without a default case the compiler can warn
  // here when a status is added and not handled.
  return {};
}

// The accessibility status matters for one kind only; for the other four it is ignored.
std::vector<PermissionStep> stepsFor(PermissionKind kind, AccessibilityStatus accessibility) {
  switch (kind) {
    case PermissionKind::microphone:
      return {"Connect a microphone or headset.", "Choose it as the input device in your sound settings.", kComeBack};
    case PermissionKind::speech:
      return {{"Install the offline speech model:", "sudo apt install pocketsphinx-en-us"}, kComeBack};
    case PermissionKind::accessibility: return accessibilitySteps(accessibility);
    case PermissionKind::screenRecording:
      return {"Kestro sees the screen only in an X11 session.",
              "Log out, pick an Xorg session at the login screen and log in.", "Open Kestro again."};
    case PermissionKind::location:
      return {"Open Kestro's Settings.", "Under Integrations, switch on \"Share my location\"."};
  }
  return {};
}

// callToAction rules out accessibility and screen recording before it asks for a title, so the
// empty text does not end up on a button.
const char* requestTitle(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone: return "Allow microphone";
    case PermissionKind::speech: return "Allow speech recognition";
    case PermissionKind::location: return "Allow location";
    case PermissionKind::accessibility:
    case PermissionKind::screenRecording: break;  // never requested
  }
  return "";
}

// The label of the button that leaves Kestro for the place where the kind is fixed; none when
// there is no such place and the button can only check again.
std::optional<std::string> openTitle(PermissionKind kind, bool programInstalled) {
  switch (kind) {
    case PermissionKind::microphone:
      // The optional type is spelled out because a string literal and nullopt have no common type
      // for the conditional to take.
      return programInstalled ? std::optional<std::string>("Open Sound Settings") : std::nullopt;
    case PermissionKind::location: return std::string("Open Kestro Settings");
    case PermissionKind::accessibility:
    case PermissionKind::speech:
    case PermissionKind::screenRecording: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

namespace PermissionFlow {

// For the microphone with no request left, an installed sound settings program gives "Open Sound
// Settings" and a missing one gives "Check again"; both come with the same three steps.
PermissionCallToAction callToAction(PermissionKind kind, bool promptAvailable, bool settingsProgramInstalled,
                                    std::optional<std::string> hint, AccessibilityStatus accessibility) {
  PermissionCallToAction cta;
  // Nothing within a session gives screen viewing, and Kestro leaves the desktop's assistive
  // technologies to the user: there is never a request to offer for those two.
  if (promptAvailable && kind != PermissionKind::screenRecording && kind != PermissionKind::accessibility) {
    cta.title = requestTitle(kind);
    cta.action = PermissionCallToAction::Action::requestFromSystem;
    // Leaving early keeps the steps empty and drops the hint, so the request stands alone.
    return cta;
  }
  if (std::optional<std::string> open = openTitle(kind, settingsProgramInstalled)) {
    cta.title = std::move(*open);
    cta.action = PermissionCallToAction::Action::openSystemSettings;
  } else {
    cta.title = "Check again";
    cta.action = PermissionCallToAction::Action::checkAgain;
  }
  // Shared by the open and check-again outcomes: the steps depend on the kind and the
  // accessibility status, not on which button was chosen.
  cta.steps = stepsFor(kind, accessibility);
  cta.hint = std::move(hint);
  return cta;
}

}  // namespace PermissionFlow

namespace PermissionTexts {

// This lookup and the three below return string literals, which live as long as the program; the
// caller neither frees nor copies them.
const char* listTitle(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone: return "Microphone";
    case PermissionKind::speech: return "Speech recognition";
    case PermissionKind::accessibility: return "Control your computer (Accessibility)";
    case PermissionKind::screenRecording: return "See your screen";
    case PermissionKind::location: return "Location";
  }
  return "";
}

const char* grantedText(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone: return "Kestro can hear you during a session.";
    case PermissionKind::speech: return "Kestro can turn what you say into text.";
    case PermissionKind::accessibility: return "Kestro can press buttons, type, and point at things for you.";
    case PermissionKind::screenRecording: return "Kestro can look at what's on your screen.";
    case PermissionKind::location: return "\"Near me\" and weather asks know your city.";
  }
  return "";
}

const char* missingText(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone: return "Without this, Kestro can't hear you at all.";
    case PermissionKind::speech: return "Without this, Kestro hears you but can't make out the words.";
    case PermissionKind::accessibility:
      return "Without this, Kestro can't click, type, or paste for you \u2014 asks like \"write this in my doc\" will "
             "fail.";
    case PermissionKind::screenRecording:
      return "Without this, Kestro can't see your screen and screenshots come out blank.";
    case PermissionKind::location: return "Without this, \"near me\" and weather asks have nothing to go on.";
  }
  return "";
}

const char* unavailableText(PermissionKind kind) {
  if (kind == PermissionKind::location)
    return "Not available on this computer: Linux has no location service Kestro may use, so \"near me\" and "
           "weather asks go without your city.";
  return "Not available on this computer.";
}

}  // namespace PermissionTexts

}  // namespace kestro
