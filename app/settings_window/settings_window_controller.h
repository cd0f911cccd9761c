#pragma once
// The one settings window of the process: "Kestro Settings", at least 720 × 640, centred the
// first time ever, then where the user left it (its geometry kept as data under
// "KestroSettingsSidebarWindow" in the preferences). Closing only hides it; the application
// keeps it, with its pane and state, for the rest of the run. Main thread.

#include <QMainWindow>

#include "app/settings_window/settings_window_services.h"
#include "core/settings/settings_pane.h"

class QTimer;

namespace kestro {

class SettingsView;

class SettingsWindowController final : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr const char* kFrameKey = "KestroSettingsSidebarWindow";
  static constexpr int kMinimumWidth = 720;
  static constexpr int kMinimumHeight = 640;

  SettingsWindowController(SettingsWindowServices services, SettingsPane initialPane, QWidget* parent = nullptr);
  ~SettingsWindowController() override;

  SettingsView& view() const { return *view_; }
  // Shows it, in front, with the keyboard.
  void present();
  void saveFrame();

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  SettingsWindowServices services_;
  SettingsView* view_;
  QTimer* frameSaver_;
};

}  // namespace kestro
