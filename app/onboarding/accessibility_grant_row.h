#pragma once
// The tap-to-wake part's accessibility row in the settings window's General pane. It says what
// every other screen says of accessibility (on, switched off, not answering, no X11 session),
// from the same reading: green only while accessibility is on. Orange otherwise: when the
// keyboard cannot be watched (which the wake gestures need: an X11 session with the RECORD
// extension), that tap-to-wake needs it, with the reason and the way to an X11 session; when only
// the desktop's assistive technologies are off or their bus does not answer, that reason, and that
// tap-to-wake works without them. Re-read every second while the row is on screen. Main thread.

#include <QWidget>

#include <string>
#include <vector>

#include "app/base/scheduler.h"
#include "core/onboarding/permission_flow.h"

class QLabel;

namespace kestro {

namespace platform {
class KeyTapService;
class Permissions;
}  // namespace platform

class AccessibilityGrantRow final : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kPollSeconds = 1.0;
  inline static const char* const kGrantedText = "Accessibility permission granted";
  inline static const char* const kRequiredText = "Accessibility permission required for global tap-to-wake";
  inline static const char* const kStepText =
      "Log in to an X11 session: on the login screen pick an Xorg session (for example \"GNOME on Xorg\"), then "
      "open Kestro again. This turns green by itself.";
  inline static const char* const kTapWorksText =
      "Tap-to-wake works without them; reading other programs' windows waits for them. To switch them on:";

  // All must outlive the row.
  AccessibilityGrantRow(const platform::KeyTapService& keys, platform::Permissions& permissions, Scheduler& scheduler,
                        QWidget* parent = nullptr);
  ~AccessibilityGrantRow() override;

  bool trusted() const { return face_ == Face::granted; }
  // Reads again now.
  void check();

 private:
  enum class Face { granted, noKeyboard, accessibilityOff };
  Face faceNow() const;
  void present();

  const platform::KeyTapService& keys_;
  platform::Permissions& permissions_;
  Face face_ = Face::noKeyboard;
  QWidget* granted_ = nullptr;
  QWidget* missing_ = nullptr;
  QLabel* headline_ = nullptr;
  QLabel* reason_ = nullptr;
  QLabel* step_ = nullptr;
  // What to do while the assistive technologies are off or their bus does not answer.
  QWidget* stepsSlot_ = nullptr;
  QWidget* stepsCard_ = nullptr;
  std::vector<PermissionStep> shownSteps_;
  ScheduledWork poll_;
};

}  // namespace kestro
