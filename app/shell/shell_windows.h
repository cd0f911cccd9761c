#pragma once
// The windows that later parts of the application bring, as hooks the delegate calls: the
// sign-in window, the setup walkthrough, the settings window, the smart reader, the morning
// drafts and the background task list. An empty hook means the window does not exist yet: the
// delegate then says so ("… isn't available yet.") and never unlocks anything or answers as if
// it had opened.

#include <functional>
#include <optional>
#include <string>

namespace kestro {

struct SignInRequest {
  std::optional<std::string> prefillEmail;
  bool returning = false;
  bool openedFromSettings = false;
  // The window calls this once it is done, whether or not the user signed in; the window runs
  // PostAuthActivation itself before.
  std::function<void()> onFinished;
  // Why the user must sign in again when it was not their own doing; none otherwise.
  std::optional<std::string> signedOutBecause;
};

struct ShellWindows {
  // Opens a new sign-in window, replacing the one before.
  std::function<void(SignInRequest)> signIn;
  // Sizes the sign-in window to fit and brings it forward; false when none is visible.
  std::function<bool()> raiseSignIn;
  // Whether the visible sign-in window was opened from the settings (none visible: nothing).
  std::function<std::optional<bool>()> visibleSignInOpenedFromSettings;
  // The setup walkthrough (replacing one that is open); closing: closes it if open.
  std::function<void()> walkthrough;
  std::function<void()> closeWalkthrough;
  // The settings window (made once, shown again); closing: hides it.
  std::function<void()> settings;
  std::function<void()> closeSettings;
  // The smart reader's screen summary.
  std::function<void()> reader;
  // The morning drafts from the menu.
  std::function<void()> morningDrafts;
  // The list of background tasks ("No background tasks." when there are none).
  std::function<std::string()> backgroundSummary;
};

// What an unfilled hook says.
namespace ShellWindowTexts {
inline constexpr const char* kSignInUnavailable = "The sign-in window isn't available yet.";
inline constexpr const char* kWalkthroughUnavailable = "The setup walkthrough isn't available yet.";
inline constexpr const char* kSettingsUnavailable = "The settings window isn't available yet.";
inline constexpr const char* kReaderUnavailable = "The Smart Reader isn't available yet.";
inline constexpr const char* kMorningDraftsUnavailable = "The morning drafts window isn't available yet.";
inline constexpr const char* kBackgroundTasksUnavailable = "The background task list isn't available yet.";
inline constexpr const char* kSignedOutByService =
    "You were signed out: Kestro\u2019s account service no longer accepts this computer\u2019s session (it may "
    "have expired or been ended elsewhere). Enter your password to go on.";
inline constexpr const char* kNoBackgroundTasks = "No background tasks are running.";
inline constexpr const char* kHowToStartABackgroundTask =
    "Start an ask with \u201cin the background\u201d and it shows up here while it runs.";
}  // namespace ShellWindowTexts

}  // namespace kestro
