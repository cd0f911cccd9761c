#pragma once
// The sign-in window: one frameless top-level window holding one SignInFlowView over one
// SignInFlowModel. The pages' round close button is its only control; the window manager knows
// it as "Set up Kestro" (first time) or "Sign back in to Kestro" (returning). It stays above
// ordinary windows and shows on every virtual desktop. After every change of the model it fits
// itself to the page on the next turn of the event loop; it is centred once, when built. Any
// close, and invalidate(), ends the flow; a successful sign-in calls the creator's completion and
// then closes the window. The application keeps one controller at a time and invalidates it
// before it makes the next. Main thread.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
#include <memory>
#include <optional>
#include <string>

#include "app/account_ui/sign_in_flow_model.h"

namespace kestro {

class SignInFlowView;

struct SignInWindowServices {
  // SignInFlowModel::serviceOperations in the application.
  SignInFlowModel::Operations operations;
  Scheduler& scheduler;
  const Clock& clock;
  // Opens the legal notice's pages in the browser.
  std::function<void(const std::string& url)> openURL;
};

class SignInWindowController final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFallbackWidth = 380;
  static constexpr int kFallbackHeight = 300;

  SignInWindowController(SignInWindowServices services, std::optional<std::string> prefillEmail, bool returning,
                         bool openedFromSettings, std::function<void()> onFinished, QObject* parent = nullptr);
  ~SignInWindowController() override;

  SignInFlowModel& model() { return *model_; }
  SignInFlowView* view() const { return view_; }
  QWidget* window() const;
  bool openedFromSettings() const { return openedFromSettings_; }
  bool isWindowVisible() const;

  // Fits the window, shows it above the others on every desktop, and gives it the keyboard.
  void present();
  // Ends the flow and closes the window; the shell calls it before it replaces the controller.
  void invalidate();
  // The window's size: the page's natural size (380 by 300 when a side is below 1), with the
  // note under it.
  void resizeToFit();
  // A line under the pages on how to reach Kestro later (where no tray shows its icon); empty:
  // none.
  void setReachNote(const QString& note);
  QString reachNote() const;

 private:
  class Window;

  void onWindowClosing();

  std::unique_ptr<SignInFlowModel> model_;
  std::unique_ptr<Window> window_;
  SignInFlowView* view_ = nullptr;
  QLabel* note_ = nullptr;
  bool openedFromSettings_;
  QMetaObject::Connection fitting_;
};

}  // namespace kestro
