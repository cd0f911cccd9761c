/*
 * Passes a guide's capture request to ScreenRegionCapture and repacks the answer in the guides'
 * own type, with nullopt for a capture that failed.
 */
#include "app/automation/guide_seams.h"

namespace kestro {

QCoro::Task<std::optional<guides::CapturedRegion>> RegionCaptureForGuides::captureNative(Rect region,
                                                                                        bool excludingOwnWindows,
                                                                                        bool includeCursor) {
  auto native = capture_.captureNative(region, excludingOwnWindows, includeCursor);
  if (!native) co_return std::nullopt;
  // The region handed on is the capture's, not the request.
  guides::CapturedRegion out{std::move(native->image), native->region};
  co_return out;
}

}  // namespace kestro
