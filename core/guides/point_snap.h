#pragma once
// Snapping a rectangle that a model read off a screenshot to the real edges of the interface
// element under it. Candidates come from the accessibility frames of the element under the
// rectangle's centre and its ancestors, or from boxes found in a capture of the screen around
// it; a candidate is taken only when it plausibly is what the model meant.

#include <optional>
#include <string>
#include <vector>

#include "core/geometry/geometry.h"

namespace kestro::PointSnap {

inline constexpr double minAreaRatio = 0.25;
inline constexpr double maxAreaRatio = 4.0;
inline constexpr double minIntersectionOverUnion = 0.2;

// One step of an accessibility frame chain: the element under a point first, then its
// ancestors outward.
struct ChainEntry {
  std::optional<std::string> role;
  std::optional<Rect> frame;
};

// The container roles at which climbing stops: "AXWindow", "AXSheet", "AXDrawer", "AXWebArea",
// "AXScrollArea", "AXSplitGroup", "AXApplication", "AXMenuBar", "AXToolbar".
bool isStopRole(const std::string& role);

// The candidate with the largest intersection over union (the earlier on a tie) among those
// with area that hold the model rectangle's centre, whose area is 0.25 to 4 times the model's
// and whose intersection over union is at least 0.2; absent when none qualifies, when it equals
// the model rectangle, or when the model rectangle has no area.
std::optional<Rect> bestCandidate(const Rect& modelRect, const std::vector<Rect>& candidates);
// The chain's frames up to (not including) the first stop role, through `bestCandidate`.
std::optional<Rect> snappedRect(const Rect& modelRect, const std::vector<ChainEntry>& chain);

}  // namespace kestro::PointSnap

namespace kestro::EdgeBoxes {

inline constexpr double regionGrowth = 0.6;       // of the width and height, on every side
inline constexpr double contrastAdjustment = 2.0;
inline constexpr std::size_t maxContours = 400;
inline constexpr double minSide = 14;             // points
inline constexpr double maxSideFraction = 0.92;   // of the captured region's side

// The region captured around a model rectangle: grown by 60 % of its width on the left and the
// right and 60 % of its height at the top and the bottom.
Rect searchRegion(const Rect& modelRect);

// Turns contour boxes (image pixels, top-left origin, in the order a depth-first walk met them,
// parents before children) into candidate boxes in screen points: only the first 400 are
// looked at; a box is kept when both sides are at least 14 points and neither exceeds 92 % of
// the region's side. The image shows exactly `region`.
std::vector<Rect> candidates(const std::vector<Rect>& pixelBoxesInWalkOrder, Size imagePixels, const Rect& region);

}  // namespace kestro::EdgeBoxes
