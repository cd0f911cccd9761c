/*
 * Builds display records from a frame in points and swaps the whole list at once.
 */
#include "platform/sim/sim_screens.h"

namespace kestro::platform {

SimScreens::SimScreens() : screens_{screen({0, 0, 1440, 900}, 1, 1, true)} {}
SimScreens::SimScreens(std::vector<ScreenInfo> screens) : screens_(std::move(screens)) {}

void SimScreens::setScreens(std::vector<ScreenInfo> screens) {
  screens_ = std::move(screens);
  // Emitted after the swap, so a directly connected slot calling screens() gets the new list.
  emit changed();
}

ScreenInfo SimScreens::screen(Rect frame, double scale, std::uint32_t displayNumber, bool isMain) {
  ScreenInfo s;
  s.frame = frame;
  s.visibleFrame = frame;
  s.scale = scale;
  // A frame starting at x 1000 with scale 2 has its pixel origin at 2000.
  s.pixelOrigin = frame.origin() * scale;
  s.displayNumber = displayNumber;
  s.isMain = isMain;
  s.name = "Sim " + std::to_string(displayNumber);
  return s;
}

ScreenInfo SimScreens::notchedScreen(Rect frame, double notchWidth, double notchHeight, double scale,
                                     std::uint32_t displayNumber) {
  // Starts from a plain main display; the lines below overwrite only what the notch changes.
  ScreenInfo s = screen(frame, scale, displayNumber, true);
  // For a frame 1000 wide and a notch of 200, each side is 400 and the right strip starts at 600.
  double side = (frame.width - notchWidth) / 2;
  s.topSafeAreaInset = notchHeight;
  s.auxiliaryTopLeftArea = Rect{frame.x, frame.y, side, notchHeight};
  s.auxiliaryTopRightArea = Rect{frame.x + side + notchWidth, frame.y, side, notchHeight};
  s.visibleFrame = {frame.x, frame.y + notchHeight, frame.width, frame.height - notchHeight};
  return s;
}

}  // namespace kestro::platform
