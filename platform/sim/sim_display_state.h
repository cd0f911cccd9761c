#pragma once
// A display state whose wake-ups and unlocks the test announces.

#include "platform/display_state.h"

namespace kestro::platform {

class SimDisplayState final : public DisplayState {
  Q_OBJECT
 public:
  void wake() { emit didWake(); }
  void wakeScreens() { emit screensDidWake(); }
  void unlock() { emit screenUnlocked(); }
};

}  // namespace kestro::platform
