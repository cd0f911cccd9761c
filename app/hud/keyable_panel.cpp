#include "app/hud/keyable_panel.h"

#include <QImage>
#include <QWindow>

#include <utility>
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
    if (QWindow* window = windowHandle()) platform::setWindowShape(*window, std::nullopt);
    paintShape_ = QRegion();
    shapeApplied_ = false;
    return;
  }
  if (isVisible()) {
    repaintedSinceShape_ = true;
    updatePaintShape();
    paintShapeTimer_.start();
  }
}

QRegion KeyablePanel::paintedRegion() {
  // Kept from pass to pass: a new image of this size is a fresh mapping of memory each time.
  if (shapeFrame_.size() != size()) shapeFrame_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  QImage& frame = shapeFrame_;
  frame.fill(0);
  // The children, not the panel itself: rendering a widget clips to its mask, which (where the
  // window system cannot take the shape) is the previous pass's shape.
  for (QObject* object : children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child || child->isWindow() || child->isHidden()) continue;
    child->render(&frame, child->pos(), QRegion(), QWidget::DrawChildren);
  }
  // The runs of ink of each row; a row that has the same runs as the one above widens its band.
  std::vector<QRect> bands;
  std::vector<std::pair<int, int>> runs, bandRuns;
  int bandTop = 0;
  auto closeBand = [&](int end) {
    for (const auto& [from, to] : bandRuns) bands.emplace_back(from, bandTop, to - from, end - bandTop);
  };
  const int width = frame.width();
  const int height = frame.height();
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
    runs.clear();
    int runStart = -1;
    for (int x = 0; x <= width; ++x) {
      const bool ink = x < width && qAlpha(line[x]) >= kPaintShapeAlpha;
      if (ink && runStart < 0) runStart = x;
      if (!ink && runStart >= 0) {
        runs.emplace_back(runStart, x);
        runStart = -1;
      }
    }
    if (runs == bandRuns) continue;
    closeBand(y);
    bandRuns.swap(runs);
    bandTop = y;
  }
  closeBand(height);
  // Sorted by band, then across, none overlapping: one pass builds the region.
  QRegion painted;
  if (!bands.empty()) painted.setRects(bands.data(), static_cast<int>(bands.size()));
  return painted;
}

void KeyablePanel::updatePaintShape() {
  if (!repaintedSinceShape_) return;
  repaintedSinceShape_ = false;
  const QRegion painted = paintedRegion();
  if (painted == paintShape_ && shapeApplied_) return;
  paintShape_ = painted;
  shapeApplied_ = true;
  // Given to the window system, not as the widget's mask: Qt would clip, clear and send every
  // repaint as the shape's thousands of pieces.
  if (QWindow* window = windowHandle();
      window && platform::setWindowShape(*window, std::vector<QRect>(painted.begin(), painted.end()))) {
    if (!mask().isEmpty()) clearMask();
    return;
  }
  // An empty mask would mean no shape at all (the whole window): keep one pixel off the window.
  setMask(painted.isEmpty() ? QRegion(-1, -1, 1, 1) : painted);
}

bool KeyablePanel::event(QEvent* event) {
  // Whatever a child repaints comes to the window as one request to bring it up to date.
  if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::LayoutRequest) repaintedSinceShape_ = true;
  return QWidget::event(event);
}

void KeyablePanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Window managers may drop the hint while a window is unmapped.
  if (QWindow* window = windowHandle()) platform::showOnAllDesktops(*window);
  applyInputShape();
  if (shapedToPaint_) {
    repaintedSinceShape_ = true;
    shapeApplied_ = false;  // a new native window starts without it
    updatePaintShape();
    paintShapeTimer_.start();
  }
}

void KeyablePanel::hideEvent(QHideEvent* event) {
  paintShapeTimer_.stop();
  QWidget::hideEvent(event);
}

}  // namespace kestro
