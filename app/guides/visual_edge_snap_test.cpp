/*
 * Runs both snapping stages against a drawn screen. The capturer records the regions asked for and
 * paints its boxes into an image, which the system recognizer then searches; one test feeds fixed
 * contours instead. Boxes are in global points while the drawn pictures have 2 pixels per point,
 * so a match also proves the mapping back.
 */
#include "app/guides/visual_edge_snap.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "app/guides/guides_test_support.h"
#include "app/testing/event_loop.h"
#include "platform/sim/sim_text_recognizer.h"
#include "platform/text_recognizer.h"

namespace kestro::guides {
namespace {

using guides::testing::start;

// A capture of a synthetic screen: white, with whatever boxes the test draws, at 2 pixels per
// point.
class SyntheticCapturer final : public ScreenRegionCapturer {
 public:
  std::vector<Rect> boxes;  // global points
  std::vector<Rect> asked;
  bool fails = false;

  QCoro::Task<std::optional<CapturedRegion>> captureNative(Rect region, bool excludingOwnWindows,
                                                           bool includeCursor) override {
    // Recorded before the failure check, so an empty list proves that no capture was even tried.
    asked.push_back(region);
    EXPECT_FALSE(excludingOwnWindows);
    EXPECT_FALSE(includeCursor);
    if (fails) co_return std::nullopt;
    // Grows a small region to at least 64 points a side and reports it grown, so the caller has to
    // map boxes with the returned region.
    region.width = std::max(region.width, 64.0);
    region.height = std::max(region.height, 64.0);
    QImage image(int(region.width * 2), int(region.height * 2), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (const Rect& b : boxes)
      p.fillRect(QRectF((b.x - region.x) * 2, (b.y - region.y) * 2, b.width * 2, b.height * 2), QColor("#3a6ee8"));
    p.end();
    CapturedRegion out{image, region};
    co_return out;
  }
};

class FrameChain final : public FrameChainReader {
 public:
  std::vector<PointSnap::ChainEntry> chain;
  std::vector<PointSnap::ChainEntry> frameChain(double, double) override { return chain; }
};

TEST(VisualEdgeSnap, SnapsToABoxDrawnInTheCapture) {
  kestro::testing::ensureCoreApplication();
  SyntheticCapturer capturer;
  capturer.boxes = {{400, 300, 120, 40}};
  auto recognizer = platform::makeSystemTextRecognizer();
  VisualEdgeSnap snap(capturer, *recognizer);
  // The rectangle is 5 off on each side: 405 to 515 against 400 to 520 across, 295 to 345 against
  // 300 to 340 down.
  auto result = start(snap.snap({405, 295, 110, 50}));
  ASSERT_TRUE(*result);
  EXPECT_EQ(**result, (Rect{400, 300, 120, 40}));
  // 60 % of 110 is 66 and of 50 is 30, so 405 - 66 = 339, 295 - 30 = 265, 110 + 132 = 242 and 50 +
  // 60 = 110.
  EXPECT_EQ(capturer.asked.at(0), (Rect{339, 265, 242, 110}));

  // Nothing visible there: no box, no snap.
  capturer.boxes.clear();
  EXPECT_FALSE(**start(snap.snap({405, 295, 110, 50})));
  capturer.fails = true;
  EXPECT_FALSE(**start(snap.snap({405, 295, 110, 50})));
  // No area: not even a capture.
  capturer.asked.clear();
  EXPECT_FALSE(**start(snap.snap({405, 295, 0, 50})));
  EXPECT_TRUE(capturer.asked.empty());
}

TEST(VisualEdgeSnap, WalksContoursParentsFirstAndDropsTheContainer) {
  kestro::testing::ensureCoreApplication();
  SyntheticCapturer capturer;
  platform::SimTextRecognizer recognizer;
  // A 100 × 100 point region at 1 pixel per point.
  recognizer.setContours({platform::Contour{0, 0, 95, 95, {platform::Contour{10, 10, 40, 20, {}}}},
                          platform::Contour{60, 60, 20, 20, {}}});
  VisualEdgeSnap snap(capturer, recognizer);
  QImage image(100, 100, QImage::Format_RGB32);
  auto boxes = snap.edgeBoxCandidates(image, {1000, 500, 100, 100});
  // The region's origin is added to each box: 10, 10 becomes 1010, 510. The 95 × 95 contour,
  // nearly the whole picture, is dropped while its child stays.
  EXPECT_EQ(boxes, (std::vector<Rect>{{1010, 510, 40, 20}, {1060, 560, 20, 20}}));
  EXPECT_EQ(recognizer.optionsSeen().at(0).contrastAdjustment, 2.0);
}

TEST(VisualEdgeSnap, TheAccessibilityFramesComeFirst) {
  kestro::testing::ensureCoreApplication();
  SyntheticCapturer capturer;
  capturer.boxes = {{400, 300, 120, 40}};
  auto recognizer = platform::makeSystemTextRecognizer();
  VisualEdgeSnap snap(capturer, *recognizer);
  FrameChain chain;
  chain.chain = {{"AXButton", Rect{402, 298, 118, 44}}};
  auto viaChain = start(snapToInterface({405, 295, 110, 50}, &chain, &snap));
  EXPECT_EQ(**viaChain, (Rect{402, 298, 118, 44}));
  EXPECT_TRUE(capturer.asked.empty());
  // The same frame with a window's role is not accepted, so the picture decides and the drawn box
  // wins.
  chain.chain = {{"AXWindow", Rect{402, 298, 118, 44}}};
  auto viaPicture = start(snapToInterface({405, 295, 110, 50}, &chain, &snap));
  EXPECT_EQ(**viaPicture, (Rect{400, 300, 120, 40}));
}

}  // namespace
}  // namespace kestro::guides
