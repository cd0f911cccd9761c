#pragma once
// The second stage of snapping a rectangle to the interface: when the accessibility frames under
// it give nothing, capture the screen around it and look for box-shaped edges.

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

#include "app/guides/desktop_seams.h"
#include "core/geometry/geometry.h"

namespace kestro::platform {
class TextRecognizer;
}

namespace kestro::guides {

class VisualEdgeSnap {
 public:
  VisualEdgeSnap(ScreenRegionCapturer& capturer, platform::TextRecognizer& recognizer);

  // The best box around `modelRect` in a picture of the region grown by 60 % on every side;
  // absent for a rectangle without area, when nothing could be captured, or when no box fits.
  QCoro::Task<std::optional<Rect>> snap(Rect modelRect);
  // Candidate boxes (global points) in a picture that shows exactly `coveringRegion`.
  std::vector<Rect> edgeBoxCandidates(const QImage& image, const Rect& coveringRegion);

 private:
  ScreenRegionCapturer& capturer_;
  platform::TextRecognizer& recognizer_;
};

// Both stages in order: the accessibility frames under the rectangle's centre (when a reader is
// given), then the picture (when a snapper is given).
QCoro::Task<std::optional<Rect>> snapToInterface(Rect modelRect, FrameChainReader* chain, VisualEdgeSnap* visual);

}  // namespace kestro::guides
