/*
 * Brings a point onto a display and passes it to one of two guides, choosing anew at each call.
 */
#include "app/guides/point_tag_presenter.h"

#include "app/guides/mouse_guide.h"
#include "app/guides/pointer_overlay_controller.h"
#include "core/guides/point_tag.h"
#include "platform/screens.h"

namespace kestro::guides {

PointTagPresenter::PointTagPresenter(platform::Screens& screens, PointerOverlayController& pointer,
                                     MouseGuide& mouse, std::function<bool()> overlayPointerEnabled)
    : screens_(screens), pointer_(pointer), mouse_(mouse), overlayPointerEnabled_(std::move(overlayPointerEnabled)) {}

bool PointTagPresenter::present(Point point, std::optional<std::string> label) {
  auto grounded = PointTag::grounded(point, platform::screenFrames(screens_.screens()), PointTag::offscreenTolerance);
  if (!grounded) return false;
  // A rectangle without size has the point itself as its centre.
  const Rect at{grounded->x, grounded->y, 0, 0};
  // An empty function counts as off.
  if (overlayPointerEnabled_ && overlayPointerEnabled_()) {
    pointer_.point(at, std::move(label), 4.5);
  } else {
    // Nobody waits for the glide; it yields to the user by itself.
    mouse_.point(at);
  }
  // True says only that the point was grounded; the mouse guide may still refuse or yield.
  return true;
}

}  // namespace kestro::guides
