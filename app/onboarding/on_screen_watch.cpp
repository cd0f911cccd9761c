/*
 * Follows show, hide, minimise and reparent events on a widget and its window, and calls back when
 * the answer flips. The filter only queues a check, which compares a fresh answer with the stored
 * one.
 */
#include "app/onboarding/on_screen_watch.h"

#include <QEvent>
#include <QWidget>

namespace kestro {

OnScreenWatch::OnScreenWatch(QWidget& widget, std::function<void(bool)> changed)
    : QObject(&widget), widget_(widget), changed_(std::move(changed)), onScreen_(isOnScreen(widget)) {
  widget_.installEventFilter(this);
  window_ = widget_.window();
  if (window_ != &widget_) window_->installEventFilter(this);
}

bool OnScreenWatch::isOnScreen(const QWidget& widget) {
  return widget.isVisible() && !widget.window()->isMinimized();
}

bool OnScreenWatch::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      // After the event has taken effect.
      QMetaObject::invokeMethod(this, [this] { check(); }, Qt::QueuedConnection);
      break;
    case QEvent::ParentChange:
      // window_ still holds the old window here, so the filter can be taken off it before it moves
      // to the new one.
      if (watched == &widget_ && widget_.window() != window_) {
        if (window_ && window_ != &widget_) window_->removeEventFilter(this);
        window_ = widget_.window();
        if (window_ != &widget_) window_->installEventFilter(this);
        QMetaObject::invokeMethod(this, [this] { check(); }, Qt::QueuedConnection);
      }
      break;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

void OnScreenWatch::check() {
  const bool now = isOnScreen(widget_);
  // One change can queue several checks, as when widget and window both get Show; the first one
  // settles it.
  if (now == onScreen_) return;
  onScreen_ = now;
  if (changed_) changed_(now);
}

}  // namespace kestro
