/*
 * Measures a widget's place relative to the first listed screen, while mouse events pass through
 * it.
 */
#include "app/onboarding/screen_rect_probe.h"

#include "platform/screens.h"

namespace kestro {

ScreenRectProbe::ScreenRectProbe(const platform::Screens& screens, QWidget* parent) : QWidget(parent), screens_(screens) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

std::optional<Rect> ScreenRectProbe::topLeftScreenRect() const {
  if (!window()->windowHandle() || !isVisible()) return std::nullopt;
  if (width() <= 0 || height() <= 0) return std::nullopt;
  const QPoint global = mapToGlobal(QPoint(0, 0));
  const std::vector<platform::ScreenInfo> all = screens_.screens();
  // With no screen listed, the origin falls back to 0,0. For example, a global x of 2120 and an
  // origin x of 1920 give 200.
  const Point origin = all.empty() ? Point{0, 0} : all.front().pixelOrigin;
  return Rect{global.x() - origin.x, global.y() - origin.y, static_cast<double>(width()),
              static_cast<double>(height())};
}

}  // namespace kestro
