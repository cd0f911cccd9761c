#pragma once
// Outlines of the shapes in a screen picture, for snapping rectangles to interface edges. Text
// recognisers find words, not boxes, so Kestro runs its own pass:
//   1. grey: the picture's luminance;
//   2. contrast: stretched about mid-grey by the given factor;
//   3. edges: wherever two neighbouring pixels (right or below) differ by more than a fixed step,
//      both are marked, so an edge is a band two pixels wide straddling the boundary;
//   4. components: 8-connected runs of marked pixels; each one's box is its bounding box shrunk
//      by one pixel on every side, which is exactly the drawn shape for a filled box or a
//      one-pixel outline;
//   5. nesting: a box lies inside the smallest earlier (larger) box that contains it.
// Specks (boxes under 2 × 2 pixels) are dropped.

#include <vector>

#include "platform/text_recognizer.h"

class QImage;

namespace kestro::platform {

// Grey difference (0–255, after the contrast stretch) above which two pixels form an edge.
inline constexpr int kContourEdgeStep = 40;

std::vector<Contour> findContours(const QImage& image, double contrastAdjustment);

}  // namespace kestro::platform
