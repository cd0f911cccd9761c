#pragma once
// The first-run walkthrough's window: "Welcome to Kestro", 520 × 560, closable, not resizable,
// on every virtual desktop, kept above other windows except on the permission steps (so that a
// settings program can come in front of it). While the model waits for the user in a settings
// program the window slides to the left edge of the work area (24 points in) when the work area
// is at least 1288 wide, and back to the centre afterwards. Its closing, by the user, the window
// manager or the walkthrough's end, reaches the model's handleWindowClosed; minimised or hidden,
// the model is told it is unseen. The shell makes one per showing, installs its hooks on
// `model()`, keeps it, and shows it (or shows it again where it was while it is open). Main
// thread.

#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>

#include "app/onboarding/onboarding_model.h"

class QWidget;

namespace kestro {

namespace platform {
class Screens;
}

class OnboardingView;

class OnboardingWindowController final : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Welcome to Kestro";
  static constexpr int kAsideInset = 24;
  static constexpr int kAsideRoom = 720 + 48;

  struct Services {
    OnboardingModel::Services model;
    const platform::Screens& screens;
  };

  OnboardingWindowController(Services services, AppSettings* settings, std::function<void()> onOpenSettings,
                             QObject* parent = nullptr);
  ~OnboardingWindowController() override;

  OnboardingModel& model() { return *model_; }
  QWidget& window();
  OnboardingView& view() { return *view_; }

  // Shows the window, brings it to the front and gives it the keyboard.
  void showWindow();
  void closeWindow();
  // Shown or minimised, not closed.
  bool isOpen() const;
  bool isOnTop() const;

  // Where the window's frame goes in `workArea`: aside at its left edge plus 24 while handed off
  // and the area is wide enough (frame width + 768), else centred; vertically centred always.
  static QPoint placement(const QRect& workArea, const QSize& frame, bool aside);

 signals:
  // The window closed; the model has been told.
  void windowClosed();

 private:
  class Window;
  void applyLevel();
  void applyPlacement(bool aside);
  void onWindowClosed();

  std::unique_ptr<OnboardingModel> model_;
  std::unique_ptr<Window> window_;
  OnboardingView* view_ = nullptr;
  std::optional<bool> placedAside_;
};

}  // namespace kestro
