#pragma once
// The tap-to-wake part's accessibility row in the settings window's General pane: the wake
// gestures need the keyboard to be watched, which Linux allows in an X11 session with the RECORD
// extension. Green while the key tap service is trusted; otherwise orange, with the service's
// reason and the way to an X11 session. Re-read every second while the row exists. Main thread.

#include <QWidget>

#include "app/base/scheduler.h"

class QLabel;

namespace kestro {

namespace platform {
class KeyTapService;
}

class AccessibilityGrantRow final : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kPollSeconds = 1.0;
  inline static const char* const kGrantedText = "Accessibility permission granted";
  inline static const char* const kRequiredText = "Accessibility permission required for global tap-to-wake";
  inline static const char* const kStepText =
      "Log in to an X11 session: on the login screen pick an Xorg session (for example \"GNOME on Xorg\"), then "
      "open Kestro again. This turns green by itself.";

  // Both must outlive the row.
  AccessibilityGrantRow(const platform::KeyTapService& keys, Scheduler& scheduler, QWidget* parent = nullptr);
  ~AccessibilityGrantRow() override;

  bool trusted() const { return trusted_; }
  // Reads the service again now ("Check again").
  void check();

 private:
  void present(bool trusted);

  const platform::KeyTapService& keys_;
  bool trusted_ = false;
  QWidget* granted_ = nullptr;
  QWidget* missing_ = nullptr;
  QLabel* reason_ = nullptr;
  ScheduledWork poll_;
};

}  // namespace kestro
