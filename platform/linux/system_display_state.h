#pragma once
// The desktop's display state: the wake-ups, unlocks and darkness of the session's services on
// D-Bus (DBusDisplayState), together with the X server's own screen saver (its end is a wake of
// the displays).

#include <memory>

#include "platform/display_state.h"

namespace kestro::platform {

class X11ScreenSaver;

class SystemDisplayState final : public DisplayState {
  Q_OBJECT
 public:
  // Either part may be absent.
  SystemDisplayState(std::unique_ptr<DisplayState> bus, std::unique_ptr<X11ScreenSaver> screenSaver);
  ~SystemDisplayState() override;

  bool isDark() const override;

 private:
  std::unique_ptr<DisplayState> bus_;
  std::unique_ptr<X11ScreenSaver> screenSaver_;
};

}  // namespace kestro::platform
