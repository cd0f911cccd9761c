#pragma once
// A display state whose wake-ups, unlocks and darkness the test announces.

#include "platform/display_state.h"

namespace kestro::platform {

class SimDisplayState final : public DisplayState {
  Q_OBJECT
 public:
  void wake() { emit didWake(); }
  void wakeScreens() { emit screensDidWake(); }
  void unlock() { emit screenUnlocked(); }
  void sleepScreens() { emit screensDidSleep(); }

  bool isDark() const override { return dark_; }
  void setDark(bool dark) { dark_ = dark; }

 private:
  bool dark_ = false;
};

}  // namespace kestro::platform
