/*
 * Pins the sizes and the exact sentences of the capture geometry. The texts are compared word for
 * word, or by long fragments, so a change of wording, rounding or number format shows up here.
 * Scales of 1 keep some cases easy to check by hand, while the 2x display case exercises a
 * fractional scale.
 */
#include <gtest/gtest.h>

#include "core/automation/capture_geometry.h"

namespace kestro {
namespace {

using namespace CaptureGeometry;

TEST(CaptureGeometry, RegionAndModelSizes) {
  EXPECT_EQ(captureRect({5, 6, 10, 10}), (Rect{5, 6, 64, 64}));
  // Only the side that is too short grows, and a negative origin stays as it is.
  EXPECT_EQ(captureRect({-5, 6, 100, 10}), (Rect{-5, 6, 100, 64}));
  EXPECT_EQ(modelImageSize(3024, 1964), (PixelSize{1568, 1018}));
  EXPECT_EQ(modelImageSize(1568, 900), (PixelSize{1568, 900}));
  EXPECT_EQ(modelImageSize(1000, 3000), (PixelSize{1000, 3000}));  // only the width is bounded
  EXPECT_EQ(modelImageSize(100000, 1), (PixelSize{1568, 1}));      // at least one row
  // Covers both signs: -1512.7 and 0.9 each move toward zero, giving -1512 and 0.
  EXPECT_EQ(receiptRegion({-1512.7, 0.9, 1512, 982.5}), "-1512,0,1512x982");
}

TEST(CaptureGeometry, VoiceTurnBlockForARetinaDisplay) {
  // 1,512 × 982 points at 2× is captured at 3,024 × 1,964 and handed on at 1,568 × 1,018.
  const Rect captured{0, 0, 1512, 982};
  const PixelSize pixels = modelImageSize(3024, 1964);
  // The pointer's pixel is 756.4 / (1512 / 1568) = 784.4 and 491.9 / (982 / 1018) = 509.9, printed
  // as 784,509 because fractions are cut, not rounded. The scales, in contrast, are rounded to
  // three places: 0.9646 becomes 0.965.
  EXPECT_EQ(voiceTurnLabel(captured, pixels, Point{756.4, 491.9}),
            "[Attached: a screenshot of the user's active screen (the one with their pointer — prioritize it when "
            "they say \"this\" or \"here\"), taken as they spoke. It is 1568x1018 pixels covering screen region 0,0 "
            "1512x982 points. The user's pointer was at screen point 756,491 when this was captured — the cursor is "
            "drawn in the image at image pixel 784,509; whatever sits under it is what the user is hovering over (it "
            "may have moved since). To convert a spot in the image to screen points (for screen_click_at, "
            "point_at_rect, or a [POINT:x,y] reply tag): screen_x = 0 + image_x * 0.964, screen_y = 0 + image_y * "
            "0.965.]");
}

TEST(CaptureGeometry, VoiceTurnBlockLeftDisplayPointerOutsideAndUnknown) {
  // A display to the left of the primary one has negative x values; it ends at x = 0, so the
  // pointer at x = 20 is outside.
  const Rect left{-1280, 0, 1280, 800};
  const std::string outside = voiceTurnLabel(left, {1280, 800}, Point{20, 30});
  // The fragment runs from the region through to "To convert", which proves that no image pixel is
  // given between them.
  EXPECT_NE(outside.find("covering screen region -1280,0 1280x800 points. The user's pointer was at screen point "
                         "20,30 when this was captured (it may have moved since). To convert"),
            std::string::npos);
  EXPECT_NE(outside.find("screen_x = -1280 + image_x * 1.000"), std::string::npos);
  // Without a pointer the whole sentence goes, including its note about having moved.
  const std::string unknown = voiceTurnLabel(left, {1280, 800}, std::nullopt);
  EXPECT_EQ(unknown.find("pointer was"), std::string::npos);
}

TEST(CaptureGeometry, ViewScreenSentences) {
  const Rect captured{100, 200, 800, 600};
  const PixelSize pixels{800, 600};
  // At one point per pixel the image pixel is the pointer minus the origin: 150.5 - 100 = 50.5 and
  // 260.2 - 200 = 60.2, cut to 50,60.
  EXPECT_EQ(viewScreenMessage("region 100,200 800x600", captured, pixels, Point{150.5, 260.2}),
            "Captured 800x600 screenshot of region 100,200 800x600 (screen region 100,200 800x600 points); the image "
            "is attached to your next message. To convert a spot in the image to screen points for screen_click_at "
            "or point_at_rect: screen_x = 100 + image_x * 1.000, screen_y = 200 + image_y * 1.000. The user's "
            "pointer is currently at screen point 150,260 — image pixel 50,60 in this capture (the cursor itself is "
            "not drawn; look at that spot for what they're hovering over).");
  // The right and bottom edges are outside the capture.
  EXPECT_EQ(viewScreenPointer(Point{900, 300}, captured, pixels),
            " The user's pointer is currently at screen point 900,300, outside this capture.");
  EXPECT_EQ(viewScreenPointer(std::nullopt, captured, pixels), "");
}

}  // namespace
}  // namespace kestro
