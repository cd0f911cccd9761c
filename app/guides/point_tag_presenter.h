#pragma once
// What the application does with the point tag of a model reply: the point is grounded on the
// displays (dropped when it is far off every one) and shown with the flying pointer for 4.5 s,
// or, when the pointer overlay setting is off, by gliding the real cursor there.

#include <functional>
#include <optional>
#include <string>

#include "core/geometry/geometry.h"

namespace kestro::platform {
class Screens;
}

namespace kestro::guides {

class MouseGuide;
class PointerOverlayController;

class PointTagPresenter {
 public:
  PointTagPresenter(platform::Screens& screens, PointerOverlayController& pointer, MouseGuide& mouse,
                    std::function<bool()> overlayPointerEnabled);
  // False when the point was dropped (nowhere near any display).
  bool present(Point point, std::optional<std::string> label);

 private:
  platform::Screens& screens_;
  PointerOverlayController& pointer_;
  MouseGuide& mouse_;
  std::function<bool()> overlayPointerEnabled_;
};

}  // namespace kestro::guides
