#include "app/hud/keyable_panel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <utility>
#include <vector>

#include "platform/desktop_windows.h"

namespace kestro {

namespace {

// Posted behind the repaint a cut waits for: sends the cut should no repaint have taken it.
const QEvent::Type kSendShape = static_cast<QEvent::Type>(QEvent::registerEventType());

// The panel's flags as a window the window manager manages; BypassWindowManagerHint added, one
// it does not.
constexpr Qt::WindowFlags kManagedFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;

}  // namespace

KeyablePanel::KeyablePanel(QWidget* parent)
    : QWidget(parent, platform::floatsPanelsUnmanaged() ? kManagedFlags | Qt::BypassWindowManagerHint : kManagedFlags),
      floatsUnmanaged_(platform::floatsPanelsUnmanaged()) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::StrongFocus);
  setWindowTitle(QStringLiteral("Kestro"));
  // The native window exists from here on, so the desktop hint is on it before it is mapped. An
  // unmanaged one is made where it first shows: GNOME's compositor takes no input shape from a
  // window moved or resized before its first map.
  if (!floatsUnmanaged_) {
    winId();
    if (QWindow* window = windowHandle()) platform::showOnAllDesktops(*window);
  }
  paintShapeTimer_.setSingleShot(true);
  connect(&paintShapeTimer_, &QTimer::timeout, this, [this] { updatePaintShape(); });
  keyTimer_.setSingleShot(true);
  connect(&keyTimer_, &QTimer::timeout, this, [this] { takeKeyboard(); });
  placeTimer_.setSingleShot(true);
  connect(&placeTimer_, &QTimer::timeout, this, [this] { askForPlace(); });
  // A burst of changes (a card fading in) maps it anew once.
  reshapeTimer_.setSingleShot(true);
  reshapeTimer_.setInterval(150);
  connect(&reshapeTimer_, &QTimer::timeout, this, [this] {
    if (isVisible() && isUnmanaged() && appliedInput_ != interactive_) {
      hide();
      show();
    }
  });
}

void KeyablePanel::makeKey() {
  if (floatsUnmanaged_ && isUnmanaged() && isVisible()) remap(true);
  activateWindow();
  raise();
  keyAttempts_ = 0;
  takeKeyboard();
}

void KeyablePanel::takeKeyboard() {
  keyTimer_.stop();
  if (!isVisible()) return;
  QWindow* window = windowHandle();
  if (!window || platform::takeInputFocus(*window) != platform::InputFocus::notMappedYet) return;
  // Shown a moment ago: asked again once the window system has mapped it.
  if (++keyAttempts_ < kKeyAttempts) keyTimer_.start(kKeyRetryMs);
}

void KeyablePanel::releaseKey() {
  if (!floatsUnmanaged_ || isUnmanaged()) return;
  if (isVisible()) {
    // Unmapped, the compositor gives the keyboard back to the window the user worked in.
    remap(false);
    return;
  }
  setWindowFlags(kManagedFlags | Qt::BypassWindowManagerHint);
  placedByCompositor_ = false;
}

void KeyablePanel::remap(bool managed) {
  const QRect where = geometry();
  const double opacity = windowOpacity();
  hide();
  placeTimer_.stop();
  intended_.reset();
  setWindowFlags(managed ? kManagedFlags : kManagedFlags | Qt::BypassWindowManagerHint);
  setGeometry(where);
  setWindowOpacity(opacity);
  show();
  placedByCompositor_ = false;
  if (managed) place(where);
}

bool KeyablePanel::glides() const { return !floatsUnmanaged_ || !isUnmanaged() || !platform::inputShapeTakenAtMap(); }

void KeyablePanel::place(const QRect& rect) {
  if (!glides() && isVisible() && rect != geometry()) {
    hide();
    setGeometry(rect);
    show();
  } else if (!placedByCompositor_ || isUnmanaged()) {
    setGeometry(rect);
  }
  intended_ = rect;
  placeAttempts_ = 0;
  askForPlace();
}

// At most every 50 ms for two seconds: a compositor that never takes the place leaves the panel
// where it put it.
void KeyablePanel::askForPlace() {
  placeTimer_.stop();
  if (!intended_ || isUnmanaged() || !isVisible() || !floatsUnmanaged_) return;
  QWindow* window = windowHandle();
  if (!window) return;
  if (platform::placeManagedWindow(*window, *intended_)) placedByCompositor_ = true;
  if (geometry().topLeft() == intended_->topLeft() && placedByCompositor_) return;
  if (++placeAttempts_ < 40) placeTimer_.start(50);
}

void KeyablePanel::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The compositor put the managed panel somewhere of its own: back where it belongs.
  if (intended_ && !isUnmanaged() && floatsUnmanaged_ && pos() != intended_->topLeft() && !placeTimer_.isActive())
    placeTimer_.start(0);
}

void KeyablePanel::setInteractiveRegion(const QRegion& region) {
  hasInteractive_ = true;
  if (region == interactive_ && region == appliedInput_) return;
  interactive_ = region;
  applyInputShape();
}

void KeyablePanel::applyInputShape() {
  if (!hasInteractive_) return;
  QWindow* window = windowHandle();
  if (!window) return;
  if (isVisible() && isUnmanaged() && platform::inputShapeTakenAtMap() && !applyingAtShow_) {
    // Taken only at the next map: the panel is mapped anew, shortly, with it.
    reshapeTimer_.start();
    return;
  }
  std::vector<QRect> rects(interactive_.begin(), interactive_.end());
  if (platform::setInputShape(*window, rects)) appliedInput_ = interactive_;
}

void KeyablePanel::setShapedToPaint(bool shaped) {
  if (shapedToPaint_ == shaped) return;
  shapedToPaint_ = shaped;
  if (!shaped) {
    paintShapeTimer_.stop();
    clearMask();
    showWholeWindow();
    return;
  }
  if (isVisible()) {
    drawnAreaChanged_ = true;
    updatePaintShape();
  }
}

void KeyablePanel::setDrawnArea(std::function<QRegion()> area) {
  drawnArea_ = std::move(area);
  drawnAreaChanged();
}

void KeyablePanel::drawnAreaChanged() {
  drawnAreaChanged_ = true;
  if (!shapedToPaint_ || !isVisible()) return;
  if (!sinceShape_.isValid() || sinceShape_.elapsed() >= kPaintShapeIntervalMs) {
    updatePaintShape(true);
    return;
  }
  // Too soon: the next change after the interval cuts it, in step with what is drawn then; this
  // cuts the last of a burst.
  if (!paintShapeTimer_.isActive()) paintShapeTimer_.start(kPaintShapeIntervalMs);
}

void KeyablePanel::showWholeWindow() {
  if (QWindow* window = windowHandle()) platform::setWindowShape(*window, std::nullopt);
  paintShape_ = QRegion();
  shapeApplied_ = false;
  windowShaped_ = false;
  shapePending_ = false;
}

void KeyablePanel::updatePaintShape(bool withRepaint) {
  paintShapeTimer_.stop();
  if (!drawnAreaChanged_) return;
  drawnAreaChanged_ = false;
  sinceShape_.start();
  if (!drawnArea_) {
    // Nothing says what is drawn: all of the window shows.
    showWholeWindow();
    return;
  }
  const QRegion painted = drawnArea_() & rect();
  if (painted == paintShape_ && shapeApplied_) return;
  paintShape_ = painted;
  shapeApplied_ = true;
  if (withRepaint && windowShaped_) {
    // Qt posted the content's repaint before this (at the same low priority), so the repaint
    // comes first and takes the cut; this sends it only if no repaint did.
    if (!shapePending_) QCoreApplication::postEvent(this, new QEvent(kSendShape), Qt::LowEventPriority);
    shapePending_ = true;
    return;
  }
  sendPaintShape(false);
}

void KeyablePanel::sendPaintShape(bool withRepaint) {
  shapePending_ = false;
  // Given to the window system, not as the widget's mask: Qt would clip, clear and send every
  // repaint as the shape's thousands of pieces.
  const auto send = withRepaint ? platform::ShapeSend::withRepaint : platform::ShapeSend::now;
  QWindow* window = windowHandle();
  windowShaped_ =
      window && platform::setWindowShape(*window, std::vector<QRect>(paintShape_.begin(), paintShape_.end()), send);
  if (windowShaped_) {
    if (!mask().isEmpty()) clearMask();
    return;
  }
  // An empty mask would mean no shape at all (the whole window): keep one pixel off the window.
  setMask(paintShape_.isEmpty() ? QRegion(-1, -1, 1, 1) : paintShape_);
}

bool KeyablePanel::event(QEvent* event) {
  if (event->type() == kSendShape) {
    if (shapePending_) sendPaintShape(false);
    return true;
  }
  if (event->type() != QEvent::UpdateRequest || !shapePending_) return QWidget::event(event);
  // Queued now, the cut leaves with the pixels this repaint sends (or on its own after it, when
  // it sent none).
  sendPaintShape(true);
  const bool handled = QWidget::event(event);
  platform::sendWindowRequests();
  return handled;
}

void KeyablePanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Window managers may drop the hint while a window is unmapped.
  if (QWindow* window = windowHandle()) platform::showOnAllDesktops(*window);
  applyingAtShow_ = true;
  applyInputShape();
  applyingAtShow_ = false;
  if (shapedToPaint_) {
    drawnAreaChanged_ = true;
    shapeApplied_ = false;  // a new native window starts without it
    updatePaintShape();
  }
}

void KeyablePanel::hideEvent(QHideEvent* event) {
  paintShapeTimer_.stop();
  keyTimer_.stop();
  QWidget::hideEvent(event);
}

}  // namespace kestro
