#include "core/guides/point_snap.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kestro::PointSnap {

bool isStopRole(const std::string& role) {
  static constexpr std::array<std::string_view, 9> roles{"AXWindow",     "AXSheet",      "AXDrawer",
                                                         "AXWebArea",    "AXScrollArea", "AXSplitGroup",
                                                         "AXApplication", "AXMenuBar",   "AXToolbar"};
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

std::optional<Rect> bestCandidate(const Rect& model, const std::vector<Rect>& candidates) {
  if (!(model.width > 0) || !(model.height > 0)) return std::nullopt;
  const Point c = model.center();
  const double area = model.area();
  std::optional<Rect> best;
  double bestIoU = 0;
  for (const Rect& candidate : candidates) {
    if (!(candidate.width > 0) || !(candidate.height > 0)) continue;
    if (!candidate.contains(c)) continue;
    const double ratio = candidate.area() / area;
    if (ratio < minAreaRatio || ratio > maxAreaRatio) continue;
    const Rect overlap = candidate.intersected(model);
    if (!(overlap.width > 0) || !(overlap.height > 0)) continue;
    const double intersection = overlap.area();
    const double unionArea = candidate.area() + area - intersection;
    if (!(unionArea > 0)) continue;
    const double iou = intersection / unionArea;
    if (iou < minIntersectionOverUnion) continue;
    if (!best || iou > bestIoU) {
      best = candidate;
      bestIoU = iou;
    }
  }
  if (!best || *best == model) return std::nullopt;
  return best;
}

std::optional<Rect> snappedRect(const Rect& model, const std::vector<ChainEntry>& chain) {
  std::vector<Rect> candidates;
  for (const ChainEntry& entry : chain) {
    if (entry.role && isStopRole(*entry.role)) break;
    if (entry.frame) candidates.push_back(*entry.frame);
  }
  return bestCandidate(model, candidates);
}

}  // namespace kestro::PointSnap

namespace kestro::EdgeBoxes {

Rect searchRegion(const Rect& m) {
  const double dx = regionGrowth * m.width, dy = regionGrowth * m.height;
  return {m.x - dx, m.y - dy, m.width + 2 * dx, m.height + 2 * dy};
}

std::vector<Rect> candidates(const std::vector<Rect>& boxes, Size image, const Rect& region) {
  const double sx = region.width / std::max(image.width, 1.0);
  const double sy = region.height / std::max(image.height, 1.0);
  std::vector<Rect> out;
  const std::size_t count = std::min(boxes.size(), maxContours);
  for (std::size_t i = 0; i < count; ++i) {
    const Rect& px = boxes[i];
    Rect r{region.minX() + sx * px.x, region.minY() + sy * px.y, sx * px.width, sy * px.height};
    if (r.width >= minSide && r.height >= minSide && r.width <= maxSideFraction * region.width &&
        r.height <= maxSideFraction * region.height)
      out.push_back(r);
  }
  return out;
}

}  // namespace kestro::EdgeBoxes
