#include "app/guides/overlay_window.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>

#include "platform/window_system.h"

namespace kestro::guides {

OverlayWindow::OverlayWindow(platform::WindowSystem* windowSystem, Painter painter)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                  Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint | Qt::NoDropShadowWindowHint),
      painter_(std::move(painter)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  masked_ = windowSystem && !windowSystem->hasCompositor();
}

void OverlayWindow::present(const QRect& globalRect) {
  if (geometry() != globalRect) setGeometry(globalRect);
  if (masked_) updateMask();
  if (!isVisible()) show();
  // Above windows that came up since (the offscreen platform of tests has no stacking).
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
  update();
}

void OverlayWindow::dismiss() {
  if (isVisible()) hide();
}

void OverlayWindow::refresh() {
  if (masked_ && isVisible()) updateMask();
  update();
}

void OverlayWindow::updateMask() {
  frame_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  frame_.fill(Qt::transparent);
  {
    QPainter p(&frame_);
    p.setRenderHint(QPainter::Antialiasing);
    painter_(p);
  }
  // Ink at least half opaque is shown; everything else belongs to the windows below.
  QRegion ink(QBitmap::fromImage(frame_.createAlphaMask(Qt::ThresholdAlphaDither)));
  // An empty region would mean "no shape at all" (the whole window): keep a shape off the window.
  setMask(ink.isEmpty() ? QRegion(-1, -1, 1, 1) : ink);
}

void OverlayWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(rect(), Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (masked_) {
    p.drawImage(0, 0, frame_);
    return;
  }
  p.setRenderHint(QPainter::Antialiasing);
  painter_(p);
}

}  // namespace kestro::guides
