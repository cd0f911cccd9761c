#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/x11_display.h"
#include "platform/screens.h"

#include <unistd.h>

#include <cmath>

namespace kestro::platform {

std::unique_ptr<Accessibility> makeSystemAccessibility(const Screens* screens) {
  AtspiOptions options;
  options.ownPid = ::getpid();
  if (screens) {
    options.pixelToPoint = [screens](Point p) { return pixelToPoint(screens->screens(), p); };
    options.pointToPixel = [screens](Point p) { return pointToPixel(screens->screens(), p); };
  }
  // The window under a point comes from the X server's stacking order, so that a point under
  // another application's window is answered by that application.
  if (!x11::unavailableReason()) {
    auto connection = std::make_shared<x11::Connection>();
    if (connection->isOpen()) {
      options.pidAtPoint = [connection, screens](Point p) -> std::optional<std::int64_t> {
        const Point px = screens ? pointToPixel(screens->screens(), p) : p;
        const auto window = connection->topLevelAt(int(std::floor(px.x)), int(std::floor(px.y)));
        if (!window) return std::nullopt;
        return connection->pidOf(*window);
      };
    }
  }
  return makeAtspiAccessibility(std::move(options));
}

}  // namespace kestro::platform
