#include "platform/linux/atspi_accessibility.h"
#include "platform/screens.h"

#include <unistd.h>

namespace kestro::platform {

std::unique_ptr<Accessibility> makeSystemAccessibility(const Screens* screens) {
  AtspiOptions options;
  options.ownPid = ::getpid();
  if (screens) {
    options.pixelToPoint = [screens](Point p) { return pixelToPoint(screens->screens(), p); };
    options.pointToPixel = [screens](Point p) { return pointToPixel(screens->screens(), p); };
  }
  return makeAtspiAccessibility(std::move(options));
}

}  // namespace kestro::platform
