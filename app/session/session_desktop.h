#pragma once
// The desktop facts of a session turn, read from the automation services the application keeps:
// the frontmost application's name, the focused window's title, the front browser tab's address,
// the image a screen tool left for the session's next model request, and whether the coding
// agent can run.

#include "app/session/session_services.h"

namespace kestro {

class AXController;
class BrowserBridge;
class ViewScreenMemory;

namespace platform {
class Workspace;
}

struct SessionDesktopServices {
  platform::Workspace* workspace = nullptr;
  AXController* accessibility = nullptr;
  BrowserBridge* browser = nullptr;
  ViewScreenMemory* screenMemory = nullptr;
};

// The session's loop id among the tools' per-loop state.
inline constexpr std::string_view kSessionLoopId = "session";

// A part whose service is absent answers none. The services must outlive the session model.
DesktopContext sessionDesktopContext(SessionDesktopServices services);

}  // namespace kestro
