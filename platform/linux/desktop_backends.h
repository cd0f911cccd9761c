#pragma once
// The backends behind the system factories (makeSystemInputEvents, makeSystemPointer, ...): which
// of the desktop's own services stands behind each seam, chosen from the session decided at
// start (desktop_session.h). desktop_backends.cpp lays the choice out as a table.

#include <memory>

namespace kestro::platform {

class Idle;
class InputEvents;
class ScreenCapture;
class Screens;

// The X11 session's backends.
std::unique_ptr<InputEvents> makeXTestInputEvents(const Screens* screens);
std::unique_ptr<ScreenCapture> makeQtScreenCapture(const Screens* screens);
std::unique_ptr<Idle> makeX11Idle();

}  // namespace kestro::platform
