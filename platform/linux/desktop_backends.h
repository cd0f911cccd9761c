#pragma once
// The backends behind the system factories (makeSystemInputEvents, makeSystemPointer, ...): which
// of the desktop's own services stands behind each seam, chosen from the session decided at
// start (desktop_session.h). desktop_backends.cpp lays the choice out as a table.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/permissions.h"

namespace kestro::platform {

class Idle;
class InputEvents;
class ScreenCapture;
class Screens;

// The X11 session's backends.
std::unique_ptr<InputEvents> makeXTestInputEvents(const Screens* screens);
std::unique_ptr<ScreenCapture> makeQtScreenCapture(const Screens* screens);
std::unique_ptr<Idle> makeX11Idle();

// What the Settings list of the desktop's services is made from (desktopServiceReadings()).
struct DesktopServiceFacts {
  enum class Input { wlroots, portal, mutter, none };
  enum class Screen { portalScreenshot, stream, none };
  enum class Consent { notAsked, asking, given, kept, refused, failed };
  enum class Idle { mutter, idleNotify, kdeIdle, screenSaver, none };
  Input input = Input::none;
  Screen screen = Screen::none;
  // The remote desktop's, for input and the stream.
  Consent remoteDesktop = Consent::notAsked;
  std::optional<std::string> remoteDesktopFailure;
  // The screenshot portal's: given or refused in this run, else not asked; `screenshotsAskNobody`
  // where the desktop's portal never asks.
  Consent screenshots = Consent::notAsked;
  bool screenshotsAskNobody = false;
  Idle idle = Idle::none;
  bool windowList = false;
  bool accessibilityBus = false;
};
std::vector<DesktopServiceReading> composeDesktopServices(const DesktopServiceFacts& facts);

}  // namespace kestro::platform
