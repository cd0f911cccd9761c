/*
 * Answers questions about a list of displays that the caller passes in: their frames and bounds,
 * which one holds a point or a pixel, and how points and pixels map onto each other. Nothing is
 * kept between calls. Searches stop at the first match, so list order decides between overlapping
 * frames. Both conversions pick a screen this way, then shift by its two origins and apply its
 * scale.
 */
#include "platform/screens.h"

namespace kestro::platform {

std::vector<Rect> screenFrames(const std::vector<ScreenInfo>& screens) {
  std::vector<Rect> frames;
  frames.reserve(screens.size());
  for (const auto& s : screens) frames.push_back(s.frame);
  return frames;
}

Rect desktopBounds(const std::vector<ScreenInfo>& screens) {
  if (screens.empty()) return {};
  // Starting from the first screen, not from zero, keeps (0, 0) out of the result when no frame
  // reaches it.
  double x0 = screens.front().frame.minX(), y0 = screens.front().frame.minY();
  double x1 = screens.front().frame.maxX(), y1 = screens.front().frame.maxY();
  for (const ScreenInfo& screen : screens) {
    x0 = std::min(x0, screen.frame.minX());
    y0 = std::min(y0, screen.frame.minY());
    x1 = std::max(x1, screen.frame.maxX());
    y1 = std::max(y1, screen.frame.maxY());
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

std::optional<ScreenInfo> screenContaining(const std::vector<ScreenInfo>& screens, Point p) {
  for (const auto& s : screens)
    if (s.frame.contains(p)) return s;
  return std::nullopt;
}

std::optional<ScreenInfo> mainScreen(const std::vector<ScreenInfo>& screens) {
  for (const auto& s : screens)
    if (s.isMain) return s;
  if (screens.empty()) return std::nullopt;
  return screens.front();
}

namespace {
// A scale of zero or less counts as 1, which keeps pixelToPoint from dividing by zero.
double scaleOf(const ScreenInfo& s) { return s.scale > 0 ? s.scale : 1.0; }

Rect pixelFrame(const ScreenInfo& s) {
  double f = scaleOf(s);
  return {s.pixelOrigin.x, s.pixelOrigin.y, s.frame.width * f, s.frame.height * f};
}
}  // namespace

Point pointToPixel(const std::vector<ScreenInfo>& screens, Point p) {
  if (screens.empty()) return p;
  const ScreenInfo* hit = &screens.front();
  for (const auto& s : screens)
    if (s.frame.contains(p)) {
      hit = &s;
      break;
    }
  // On a 1× screen with frame x 1440 and pixel origin x 2880, point x 2000 gives 2880 + 560 × 1 =
  // 3440.
  return hit->pixelOrigin + (p - hit->frame.origin()) * scaleOf(*hit);
}

std::optional<ScreenInfo> screenContainingPixel(const std::vector<ScreenInfo>& screens, Point pixel) {
  for (const auto& s : screens)
    if (pixelFrame(s).contains(pixel)) return s;
  return std::nullopt;
}

Point pixelToPoint(const std::vector<ScreenInfo>& screens, Point pixel) {
  if (screens.empty()) return pixel;
  const ScreenInfo* hit = &screens.front();
  for (const auto& s : screens)
    if (pixelFrame(s).contains(pixel)) {
      hit = &s;
      break;
    }
  return hit->frame.origin() + (pixel - hit->pixelOrigin) * (1.0 / scaleOf(*hit));
}

}  // namespace kestro::platform
