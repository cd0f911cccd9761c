#include "app/hud/animation_visibility.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include "app/hud/keyable_panel.h"
#include "platform/desktop_windows.h"

namespace kestro {

namespace {

// The displays' state, for every watcher: one object whose signal reaches them all.
class DisplaysAsleep final : public QObject {
  Q_OBJECT
 public:
  static DisplaysAsleep& instance() {
    static DisplaysAsleep state;
    return state;
  }
  bool asleep = false;

 signals:
  void changed();
};

}  // namespace

AnimationVisibility::AnimationVisibility(QWidget& widget) : QObject(&widget), widget_(widget) {
  widget_.installEventFilter(this);
  connect(&DisplaysAsleep::instance(), &DisplaysAsleep::changed, this, &AnimationVisibility::reevaluate);
  follow();
}

AnimationVisibility::~AnimationVisibility() = default;

void AnimationVisibility::setDisplaysAsleep(bool asleep) {
  DisplaysAsleep& state = DisplaysAsleep::instance();
  if (state.asleep == asleep) return;
  state.asleep = asleep;
  emit state.changed();
}

bool AnimationVisibility::displaysAsleep() { return DisplaysAsleep::instance().asleep; }

// Attaches to the widget's current window and its native window, which appear (and may change)
// as the widget is shown or moved to another parent.
void AnimationVisibility::follow() {
  QWidget* window = widget_.window();
  if (window != window_) {
    if (window_ && window_ != &widget_) window_->removeEventFilter(this);
    window_ = window;
    if (window_ && window_ != &widget_) window_->installEventFilter(this);
  }
  QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  if (handle != handle_) {
    if (handle_) handle_->removeEventFilter(this);
    handle_ = handle;
    occlusion_.reset();
    if (handle_) {
      handle_->installEventFilter(this);
      occlusion_ = platform::watchWindowOcclusion(*handle_);
      if (occlusion_) connect(occlusion_.get(), &platform::WindowOcclusion::changed, this, &AnimationVisibility::reevaluate);
    }
  }
  reevaluate();
}

bool AnimationVisibility::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
    case QEvent::WinIdChange:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowStateChange:
    case QEvent::Expose:
      // Looked at once the event has been handled, never inside it: an event is delivered before
      // the state it reports is read back by everyone, and a widget's destructor sends some itself
      // (its window closes, its native window goes) when the class that follows `changed` is
      // already gone. The look is posted to this watcher, a child the widget deletes before its
      // destructor returns, so a widget being destroyed reports nothing.
      if (!lookPending_) {
        lookPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
              lookPending_ = false;
              follow();
            },
            Qt::QueuedConnection);
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void AnimationVisibility::reevaluate() {
  // A window cut to a shape (a panel cut to what it paints) is "covered" by its own cut while it
  // paints nothing yet: only a window without a mask counts as hidden by others.
  const auto* panel = qobject_cast<const KeyablePanel*>(window_.data());
  const bool cut = window_ && (!window_->mask().isEmpty() || (panel && panel->isShapedToPaint()));
  const bool covered = occlusion_ && occlusion_->isFullyCovered() && !cut;
  const bool seen = widget_.isVisible() && window_ && !window_->isMinimized() && (!handle_ || handle_->isExposed()) &&
                    !covered && !displaysAsleep();
  if (seen == seen_) return;
  seen_ = seen;
  emit changed(seen_);
}

}  // namespace kestro

#include "animation_visibility.moc"
