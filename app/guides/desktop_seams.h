#pragma once
// What the screen guides need of the desktop-automation services, kept this narrow so that
// those services plug in here: a picture of a screen region, and the accessibility frames under
// a point.

#include <QImage>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

#include "core/geometry/geometry.h"
#include "core/guides/point_snap.h"

namespace kestro::guides {

struct CapturedRegion {
  QImage image;  // device pixels; may be more than one per point
  Rect region;   // the global top-left points the picture covers
};

class ScreenRegionCapturer {
 public:
  virtual ~ScreenRegionCapturer() = default;
  // A picture of `region` (narrower or lower than 64 points: enlarged to 64, top-left kept);
  // absent when it cannot be taken.
  virtual QCoro::Task<std::optional<CapturedRegion>> captureNative(Rect region, bool excludingOwnWindows,
                                                                   bool includeCursor) = 0;
};

class FrameChainReader {
 public:
  virtual ~FrameChainReader() = default;
  // The accessibility element under the point and up to six ancestors, innermost first; empty
  // when nothing is readable there.
  virtual std::vector<PointSnap::ChainEntry> frameChain(double x, double y) = 0;
};

// Grabs what the screen shows through Qt (the X server's root window). The picture always
// includes every window, Kestro's own among them, and never the cursor.
class QtScreenRegionCapturer final : public ScreenRegionCapturer {
 public:
  QCoro::Task<std::optional<CapturedRegion>> captureNative(Rect region, bool excludingOwnWindows,
                                                           bool includeCursor) override;
};

}  // namespace kestro::guides
