#pragma once
// What a page or a row offers while a permission is missing (the walkthrough and the settings
// list offer the same for the same situation), when firing the request is still the right
// offer, and the settings list's wording.
//
// On Linux the request is Kestro's own (the microphone and speech checks, location sharing);
// there is nothing to request for screen viewing, which only an X11 session gives, nor for
// accessibility: Kestro does not switch the desktop's assistive technologies on, the steps say how
// the user does. Once the request has been tried (at once for those two), the offer is the
// desktop's sound settings for the microphone when installed, Kestro's own Settings for location,
// else to check again, with numbered steps and the reason as hint.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/onboarding/permission_kind.h"

namespace kestro {

// One numbered instruction: what to do, in words, and the command it asks the user to run in a
// terminal, if any. The command is kept apart from the words so that it is shown on its own, to be
// selected or copied whole, exactly as it is to be run.
struct PermissionStep {
  PermissionStep(const char* text) : text(text) {}  // NOLINT(google-explicit-constructor)
  PermissionStep(std::string text, std::string command = {}) : text(std::move(text)), command(std::move(command)) {}

  std::string text;
  std::string command;  // empty: none

  friend bool operator==(const PermissionStep&, const PermissionStep&) = default;
};

struct PermissionCallToAction {
  enum class Action {
    requestFromSystem,   // Kestro's own request for the kind
    openSystemSettings,  // the kind's settings program, or Kestro's Settings for location
    checkAgain,          // nothing to open: read the state again now
  };

  std::string title;
  Action action = Action::requestFromSystem;
  // Numbered instructions; empty while the request is offered.
  std::vector<PermissionStep> steps;
  // Why the permission is missing, in one sentence.
  std::optional<std::string> hint;
  // A second button opening the kind's settings program beside the request.
  bool offersSettingsFallback = false;

  friend bool operator==(const PermissionCallToAction&, const PermissionCallToAction&) = default;
};

// Where accessibility stands, as every screen words it: on; off (the desktop's assistive
// technologies are switched off); not answering (the desktop's accessibility bus does not
// answer); or out of reach for want of an X11 session with XTest and RECORD.
enum class AccessibilityStatus { on, switchedOff, notAnswering, noX11Input };

namespace PermissionFlow {

// The fallback button's label (accessibility is the one kind that offers it).
inline constexpr const char* kSettingsFallbackTitle = "Open Accessibility Settings";

// `settingsProgramInstalled`: the microphone's sound settings can be started (ignored for the
// other kinds). `hint`: the reason the desktop gives, shown only once the request is no longer
// offered. `accessibility`: which steps the accessibility page gives.
PermissionCallToAction callToAction(PermissionKind kind, bool promptAvailable, bool settingsProgramInstalled,
                                    std::optional<std::string> hint = std::nullopt,
                                    AccessibilityStatus accessibility = AccessibilityStatus::switchedOff);

// The settings list offers the request exactly while the state is notDetermined.
inline bool settingsListPromptAvailable(PermissionState state) { return state == PermissionState::notDetermined; }

}  // namespace PermissionFlow

// The settings list's words.
namespace PermissionTexts {
const char* listTitle(PermissionKind kind);
const char* grantedText(PermissionKind kind);
const char* missingText(PermissionKind kind);
// Why the kind is not available on this computer, in one sentence (for a kind that reads
// unavailable).
const char* unavailableText(PermissionKind kind);
inline constexpr const char* kListTitle = "Permissions";
inline constexpr const char* kListFooter =
    "Granting a permission takes effect right away \u2014 this list updates itself. Screen viewing is the one "
    "exception: it needs an X11 session, picked at the login screen before Kestro is opened.";
}  // namespace PermissionTexts

}  // namespace kestro
