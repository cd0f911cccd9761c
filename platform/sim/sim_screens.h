#pragma once
// Scriptable displays for tests: one 1440 × 900 main display at scale 1 unless set otherwise.

#include "platform/screens.h"

namespace kestro::platform {

class SimScreens final : public Screens {
  Q_OBJECT
 public:
  SimScreens();
  explicit SimScreens(std::vector<ScreenInfo> screens);

  std::vector<ScreenInfo> screens() const override { return screens_; }
  // Replaces the displays and emits `changed`.
  void setScreens(std::vector<ScreenInfo> screens);
  // Makes the display with that number the main one (the user moved to it); like the desktop's,
  // this announces nothing: which screen is main is read afresh by every screens() call.
  void setMain(std::uint32_t displayNumber) {
    for (auto& screen : screens_) screen.isMain = screen.displayNumber == displayNumber;
  }

  // A display at `frame` (visible frame the same, pixel origin = frame origin × scale).
  static ScreenInfo screen(Rect frame, double scale = 1, std::uint32_t displayNumber = 1,
                           bool isMain = false);
  // The same with a camera housing `notchWidth` wide and `notchHeight` tall, centred at the top.
  static ScreenInfo notchedScreen(Rect frame, double notchWidth, double notchHeight,
                                  double scale = 2, std::uint32_t displayNumber = 1);

 private:
  std::vector<ScreenInfo> screens_;
};

}  // namespace kestro::platform
