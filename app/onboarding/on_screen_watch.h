#pragma once
// Tells whether a widget is where the user can see it: shown, in a window that is shown and not
// minimised. A poll that serves only what the user sees runs while this says so: a hidden or
// minimised window asks nothing. Main thread.

#include <QObject>

#include <functional>

class QWidget;

namespace kestro {

class OnScreenWatch final : public QObject {
  Q_OBJECT
 public:
  // Calls `changed` with the new answer each time it changes (never with the answer it starts
  // with); the watch is a child of `widget` and goes with it.
  OnScreenWatch(QWidget& widget, std::function<void(bool onScreen)> changed);

  bool onScreen() const { return onScreen_; }
  static bool isOnScreen(const QWidget& widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void check();

  QWidget& widget_;
  QWidget* window_ = nullptr;
  std::function<void(bool)> changed_;
  bool onScreen_ = false;
};

}  // namespace kestro
