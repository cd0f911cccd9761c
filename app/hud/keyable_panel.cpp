#include "app/hud/keyable_panel.h"

#include <QImage>
#include <QWindow>

#include <vector>

#include "platform/desktop_windows.h"

namespace kestro {

KeyablePanel::KeyablePanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::StrongFocus);
  setWindowTitle(QStringLiteral("Kestro"));
  // The native window exists from here on, so the desktop hint is on it before it is mapped.
  winId();
  if (QWindow* window = windowHandle()) platform::showOnAllDesktops(*window);
  paintShapeTimer_.setInterval(kPaintShapeIntervalMs);
  connect(&paintShapeTimer_, &QTimer::timeout, this, [this] { updatePaintShape(); });
}

void KeyablePanel::makeKey() {
  activateWindow();
  raise();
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
  std::vector<QRect> rects(interactive_.begin(), interactive_.end());
  if (platform::setInputShape(*window, rects)) appliedInput_ = interactive_;
}

void KeyablePanel::setShapedToPaint(bool shaped) {
  if (shapedToPaint_ == shaped) return;
  shapedToPaint_ = shaped;
  if (!shaped) {
    paintShapeTimer_.stop();
    clearMask();
    return;
  }
  if (isVisible()) {
    updatePaintShape();
    paintShapeTimer_.start();
  }
}

QRegion KeyablePanel::paintedRegion() {
  QImage frame(size(), QImage::Format_ARGB32_Premultiplied);
  frame.fill(Qt::transparent);
  // The children, not the panel itself: rendering a widget clips to its mask, which is the
  // previous pass's shape.
  for (QObject* object : children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child || child->isWindow() || child->isHidden()) continue;
    child->render(&frame, child->pos(), QRegion(), QWidget::DrawChildren);
  }
  QRegion painted;
  for (int y = 0; y < frame.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
    int runStart = -1;
    for (int x = 0; x <= frame.width(); ++x) {
      const bool ink = x < frame.width() && qAlpha(line[x]) >= kPaintShapeAlpha;
      if (ink && runStart < 0) runStart = x;
      if (!ink && runStart >= 0) {
        painted += QRect(runStart, y, x - runStart, 1);
        runStart = -1;
      }
    }
  }
  return painted;
}

void KeyablePanel::updatePaintShape() {
  const QRegion painted = paintedRegion();
  // An empty mask would mean no shape at all (the whole window): keep one pixel off the window.
  setMask(painted.isEmpty() ? QRegion(-1, -1, 1, 1) : painted);
}

void KeyablePanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Window managers may drop the hint while a window is unmapped.
  if (QWindow* window = windowHandle()) platform::showOnAllDesktops(*window);
  applyInputShape();
  if (shapedToPaint_) {
    updatePaintShape();
    paintShapeTimer_.start();
  }
}

void KeyablePanel::hideEvent(QHideEvent* event) {
  paintShapeTimer_.stop();
  QWidget::hideEvent(event);
}

}  // namespace kestro
