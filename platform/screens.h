#pragma once
// The connected displays, in the system's order with the primary display first. Every frame is
// in global screen points: origin at the primary display's top-left corner, y growing downward.
// Overlays, the notch panel and the screen guides read them; `changed` fires when displays are
// added, removed, moved or rescaled.

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry/geometry.h"

namespace kestro::platform {

struct ScreenInfo {
  Rect frame;
  // The frame without docks and panels that reserve screen space (the window manager's work
  // area); the whole frame when nothing is reserved.
  Rect visibleFrame;
  // Device pixels per point.
  double scale = 1;
  // The screen's top-left corner in device pixels of the window system (what X11 reports for
  // pointer positions and screen grabs).
  Point pixelOrigin;
  // Stays the same while the display is connected; 0 when unknown.
  std::uint32_t displayNumber = 0;
  // The display the user is working on: the one with keyboard focus, else the pointer's. At
  // most one screen of a list is main.
  bool isMain = false;
  // A camera housing at the top of the display: its height, and the usable areas left and right
  // of it. Always 0 and absent on Linux; the sim can fake one.
  double topSafeAreaInset = 0;
  std::optional<Rect> auxiliaryTopLeftArea;
  std::optional<Rect> auxiliaryTopRightArea;
  std::string name;

  friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

class Screens : public QObject {
  Q_OBJECT
 public:
  ~Screens() override = default;
  // The displays, primary first. Empty when no display is connected.
  virtual std::vector<ScreenInfo> screens() const = 0;

 signals:
  // Displays were added, removed, moved, resized or rescaled. Which screen is main is read
  // afresh by every `screens()` call.
  void changed();
};

// The frames of the screens, in order.
std::vector<Rect> screenFrames(const std::vector<ScreenInfo>& screens);
// The smallest rectangle that holds every screen's frame (the whole desktop); empty when there
// are no screens.
Rect desktopBounds(const std::vector<ScreenInfo>& screens);
// The first screen whose frame contains the point.
std::optional<ScreenInfo> screenContaining(const std::vector<ScreenInfo>& screens, Point p);
// The first screen whose frame in device pixels (its pixel origin, its frame's size times its
// scale) contains the pixel.
std::optional<ScreenInfo> screenContainingPixel(const std::vector<ScreenInfo>& screens, Point pixel);
// The screen marked main, else the first.
std::optional<ScreenInfo> mainScreen(const std::vector<ScreenInfo>& screens);

// Conversions between global points and the window system's device pixels, through the screen
// that holds the point (points) or the pixel (pixels); the first screen when none does. With no
// screens they are the identity.
Point pointToPixel(const std::vector<ScreenInfo>& screens, Point p);
Point pixelToPoint(const std::vector<ScreenInfo>& screens, Point pixel);

}  // namespace kestro::platform

namespace kestro::platform {
// The displays as Qt sees them (QGuiApplication must exist). Main is the screen of Kestro's
// focused window, else the pointer's (in a Wayland session: the output the compositor says the
// user works on, where it tells), else the primary.
std::unique_ptr<Screens> makeSystemScreens();
}  // namespace kestro::platform
