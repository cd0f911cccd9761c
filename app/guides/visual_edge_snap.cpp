/*
 * Turns a rough rectangle into the frame of something on screen. Accessibility frames are tried
 * first and cost no capture; failing that, a picture of the surroundings is searched for contours,
 * which become global candidate boxes from which the best is picked.
 */
#include "app/guides/visual_edge_snap.h"

#include "core/guides/point_snap.h"
#include "platform/text_recognizer.h"

namespace kestro::guides {

VisualEdgeSnap::VisualEdgeSnap(ScreenRegionCapturer& capturer, platform::TextRecognizer& recognizer)
    : capturer_(capturer), recognizer_(recognizer) {}

namespace {
// Depth first, each contour before its children, stopping once enough have been met.
void flatten(const std::vector<platform::Contour>& contours, std::vector<Rect>& out) {
  for (const auto& c : contours) {
    // The nested calls share `out`, so the limit counts the boxes of the whole tree and also ends
    // the callers' loops.
    if (out.size() >= EdgeBoxes::maxContours) return;
    out.push_back({double(c.x), double(c.y), double(c.width), double(c.height)});
    flatten(c.children, out);
  }
}
}  // namespace

std::vector<Rect> VisualEdgeSnap::edgeBoxCandidates(const QImage& image, const Rect& region) {
  auto contours = recognizer_.contours(image, platform::ContourOptions{EdgeBoxes::contrastAdjustment});
  if (!contours) return {};
  std::vector<Rect> walked;
  flatten(*contours, walked);
  return EdgeBoxes::candidates(walked, {double(image.width()), double(image.height())}, region);
}

QCoro::Task<std::optional<Rect>> VisualEdgeSnap::snap(Rect model) {
  // Written as a negation so that a NaN size is refused too, before any capture.
  if (!(model.width > 0) || !(model.height > 0)) co_return std::nullopt;
  const Rect region = EdgeBoxes::searchRegion(model);
  auto capturing = capturer_.captureNative(region, false, false);
  auto captured = co_await std::move(capturing);
  if (!captured) co_return std::nullopt;
  // The region captured can be larger than the one asked for, so the boxes are mapped with the one
  // reported.
  auto boxes = edgeBoxCandidates(captured->image, captured->region);
  co_return PointSnap::bestCandidate(model, boxes);
}

QCoro::Task<std::optional<Rect>> snapToInterface(Rect model, FrameChainReader* chain, VisualEdgeSnap* visual) {
  if (chain) {
    const Point c = model.center();
    if (auto snapped = PointSnap::snappedRect(model, chain->frameChain(c.x, c.y))) co_return snapped;
  }
  if (!visual) co_return std::nullopt;
  auto snapping = visual->snap(model);
  co_return co_await std::move(snapping);
}

}  // namespace kestro::guides
