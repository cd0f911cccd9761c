/*
 * Paints every grab afresh, with later layers covering earlier ones: background, rectangles, own
 * window, cursor.
 */
#include "platform/sim/sim_screen_capture.h"

#include <QPainter>

#include <cmath>

namespace kestro::platform {

std::optional<QImage> SimScreenCapture::grab(Rect region, bool excludeOwnWindows, bool includeCursor) {
  // Recorded before the checks, so failed grabs are listed too.
  grabs_.push_back({region, excludeOwnWindows, includeCursor});
  if (unavailable_ || fails_) return std::nullopt;
  const int w = int(region.width * scale_), h = int(region.height * scale_);
  if (w < 1 || h < 1) return std::nullopt;
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(background_);
  QPainter painter(&image);
  const auto fill = [&](Rect r, const QColor& color) {
    // Global points become image pixels: at scale 2, x 110 in a region starting at 100 lands on
    // 20.
    painter.fillRect(QRectF((r.x - region.x) * scale_, (r.y - region.y) * scale_, r.width * scale_, r.height * scale_),
                     color);
  };
  for (const auto& p : paints_) fill(p.rect, p.color);
  if (ownWindow_ && !excludeOwnWindows) fill(ownWindow_->rect, ownWindow_->color);
  if (cursor_ && includeCursor) fill({cursor_->x, cursor_->y, 8, 8}, cursorColor_);
  // The painter must release the image before it is moved into the result.
  painter.end();
  return image;
}

}  // namespace kestro::platform
