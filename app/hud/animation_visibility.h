#pragma once
// Whether anyone can see an animated widget, so that its frame timer runs only then: the widget
// is shown in a window that is neither hidden, closed nor minimised, the window system shows the
// window (it is exposed, and not wholly covered by other windows where the system can tell), and
// the displays are awake. Every animation of Kestro's windows asks this one object and follows
// its `changed` signal; nothing else decides that a frame is worth drawing. Main thread.

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;
class QWindow;

namespace kestro {

namespace platform {
class WindowOcclusion;
}

class AnimationVisibility final : public QObject {
  Q_OBJECT
 public:
  // Watches `widget` (and, through it, its window); lives as the widget's child. What the
  // widget's and the window's events tell is looked at from the event loop, never inside the
  // event: the widget's destructor sends some, and `changed` reaches no half-destroyed follower.
  explicit AnimationVisibility(QWidget& widget);
  ~AnimationVisibility() override;

  bool canBeSeen() const { return seen_; }

  // The displays went dark or woke, for every animation of the process (the shell tells this
  // from the system's display state).
  static void setDisplaysAsleep(bool asleep);
  static bool displaysAsleep();

 signals:
  void changed(bool canBeSeen);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();
  void reevaluate();

  QWidget& widget_;
  QPointer<QWidget> window_;
  QPointer<QWindow> handle_;
  std::unique_ptr<platform::WindowOcclusion> occlusion_;
  bool seen_ = false;
  bool lookPending_ = false;
};

}  // namespace kestro
