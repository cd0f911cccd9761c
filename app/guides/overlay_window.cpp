#include "app/guides/overlay_window.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QTimer>

#include "platform/window_system.h"

namespace kestro::guides {

namespace {
constexpr int kRemapAfterMs = 150;
}  // namespace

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
  shapeTakenAtMap_ = windowSystem && windowSystem->inputShapeTakenAtMap();
}

void OverlayWindow::present(const QRect& globalRect) {
  if (geometry() != globalRect) {
    // Moved while it shows, an unmanaged window would lose its input shape in GNOME's
    // compositor and take every click under it: it moves unmapped.
    const bool remap = isVisible() && shapeTakenAtMap_;
    if (remap) hide();
    setGeometry(globalRect);
  }
  if (masked_) updateMask();
  if (!isVisible()) {
    show();
    // GNOME's compositor takes no input shape from a window whose first map is not where it was
    // made (its native window may come before its place): mapped anew once, the overlay lets
    // every click through as it should.
    if (!remappedOnce_ && shapeTakenAtMap_) {
      remappedOnce_ = true;
      // Once the compositor has taken the first map.
      QTimer::singleShot(kRemapAfterMs, this, [this] {
        if (!isVisible()) return;
        hide();
        show();
      });
    }
  }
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
