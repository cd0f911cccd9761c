#pragma once
// The accessibility interface over AT-SPI (libatspi) on the session's accessibility bus.
// Coordinates come from AT-SPI in device pixels and go out in points through the converters.
// Point queries look only at the application that owns the window under the point (when
// `pidAtPoint` can tell), and never at Kestro's own process: its own accessibility adaptor
// answers on the main thread, which is then busy waiting for the answer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/accessibility.h"

namespace kestro::platform {

struct AtspiOptions {
  std::function<Point(Point)> pixelToPoint;  // absent: pixels are points
  std::function<Point(Point)> pointToPixel;
  // The process of the top-level window under a point (top-left points); absent: every
  // application is asked.
  std::function<std::optional<std::int64_t>(Point)> pidAtPoint;
  std::int64_t ownPid = 0;
};

std::unique_ptr<Accessibility> makeAtspiAccessibility(AtspiOptions options);

}  // namespace kestro::platform
