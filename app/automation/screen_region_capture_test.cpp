/*
 * Checks the capture of screen regions against simulated screens, from the choice of rectangle to
 * the encoded JPEG, and then the voice-turn screenshot built on top of it. The fixture wires one
 * capture to two side-by-side displays, and the simulated capture keeps a list of grabs, so tests
 * can check both the picture returned and the flags the platform was given. The last test builds
 * its own displays, pointer and receipt list, because it needs a denser display and one at
 * negative x.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include "app/automation/guide_seams.h"
#include "app/automation/screen_region_capture.h"
#include "app/automation/voice_turn_screenshot.h"
#include "app/testing/event_loop.h"
#include "platform/sim/sim_pointer.h"
#include "platform/sim/sim_screen_capture.h"
#include "platform/sim/sim_screens.h"

namespace kestro {
namespace {

using platform::SimScreenCapture;
using platform::SimScreens;

QImage decode(const QByteArray& jpeg) {
  QBuffer buffer;
  buffer.setData(jpeg);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  return reader.read();
}

// JPEG is lossy, so colours are compared with some slack: each channel may be off by up to 23.
bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

class ScreenRegionCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureCoreApplication(); }
  // The displays meet at x = 1440 and the second ends at x = 2240, y = 600; the regions in the
  // tests are chosen around these edges. Declared before capture, which keeps references to
  // screens and sim.
  SimScreens screens{{SimScreens::screen({0, 0, 1440, 900}, 1, 1, true), SimScreens::screen({1440, 0, 800, 600}, 1, 2)}};
  SimScreenCapture sim;
  ScreenRegionCapture capture{sim, screens};
};

TEST_F(ScreenRegionCaptureTest, SmallRegionIsRaisedAndClippedToItsDisplay) {
  auto small = capture.captureNative({100, 200, 10, 10}, true, false);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->region, (Rect{100, 200, 64, 64}));
  EXPECT_EQ(small->image.size(), QSize(64, 64));
  EXPECT_TRUE(sim.grabs().back().excludeOwnWindows);

  // Partly off the only display it touches: clipped, and capturedRegion says so.
  auto edge = capture.captureNative({2200, 500, 100, 200}, true, true);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->region, (Rect{2200, 500, 40, 100}));
  EXPECT_TRUE(sim.grabs().back().includeCursor);
}

TEST_F(ScreenRegionCaptureTest, TheGuidesSeamHandsOnTheSamePicture) {
  RegionCaptureForGuides seam(capture);
  auto picture = testing::runTask(seam.captureNative({100, 200, 10, 10}, false, true));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->region, (Rect{100, 200, 64, 64}));
  EXPECT_EQ(picture->image.size(), QSize(64, 64));
  EXPECT_TRUE(sim.grabs().back().includeCursor);
}

TEST_F(ScreenRegionCaptureTest, StraddlingRegionIsTakenWholeWithOwnWindows) {
  // Runs from x = 1400 to 1500, across the edge at 1440, so two displays are touched and nothing
  // is clipped. Own windows were to be excluded, yet the grab is made with them, as the flag is
  // dropped on this path.
  auto both = capture.captureNative({1400, 100, 100, 100}, true, false);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->region, (Rect{1400, 100, 100, 100}));
  EXPECT_FALSE(sim.grabs().back().excludeOwnWindows);
}

TEST_F(ScreenRegionCaptureTest, NothingWithoutAccessOrWhileSecureInput) {
  // Each obstacle is lifted before the next is set, so every expectation below tests a single
  // cause.
  sim.setSecureInput(true);
  EXPECT_FALSE(capture.captureNative({0, 0, 100, 100}, false, false));
  EXPECT_TRUE(sim.grabs().empty());  // not even the fallback
  sim.setSecureInput(false);
  sim.setUnavailable("no X display");
  EXPECT_FALSE(capture.captureNative({0, 0, 100, 100}, false, false));
  sim.setUnavailable(std::nullopt);
  // The region lies on one display, so the clipped grab and then the whole-rectangle grab are
  // tried, and both have to fail.
  sim.setFails(true);
  EXPECT_FALSE(capture.captureNative({0, 0, 100, 100}, false, false));
}

TEST_F(ScreenRegionCaptureTest, EncodeBoundsTheWidthAndKeepsTheColours) {
  // Twice the 1512 × 982 points of its region. Scaled to 1568 wide, the height is 1964 × 1568 /
  // 3024 = 1018.4, cut to 1018. The region stays in points and is not scaled with the image.
  QImage retina(3024, 1964, QImage::Format_RGB32);
  retina.fill(QColor(255, 0, 0));
  auto wide = ScreenRegionCapture::encodeForModel(retina, {0, 0, 1512, 982});
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->pixelWidth, 1568);
  EXPECT_EQ(wide->pixelHeight, 1018);
  EXPECT_EQ(wide->capturedRegion, (Rect{0, 0, 1512, 982}));
  const QImage back = decode(wide->imageData);
  EXPECT_EQ(back.size(), QSize(1568, 1018));
  EXPECT_TRUE(near(back.pixelColor(700, 500), QColor(255, 0, 0)));

  // Under the width limit, so the size is kept: height alone does not cause scaling here. ARGB32
  // has an alpha channel, which also takes this image through the conversion to RGB32.
  QImage tall(1000, 3000, QImage::Format_ARGB32);
  tall.fill(QColor(0, 0, 255, 255));
  auto narrow = ScreenRegionCapture::encodeForModel(tall, {0, 0, 1000, 3000});
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->pixelWidth, 1000);
  EXPECT_EQ(narrow->pixelHeight, 3000);
  EXPECT_FALSE(ScreenRegionCapture::encodeForModel(QImage(), {}));
}

TEST_F(ScreenRegionCaptureTest, NoisePastTheByteLimitIsRefused) {
  // Random noise does not compress: 1568 × 6000 of it stays over 4,000,000 bytes of JPEG.
  QImage noise(1568, 6000, QImage::Format_RGB32);
  // A fixed seed gives the same noise on every run. The low bits of such a generator repeat after
  // short periods, so the shift drops the lowest eight and keeps the upper 24 as the colour.
  std::uint32_t seed = 7;
  for (int y = 0; y < noise.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      line[x] = 0xff000000u | (seed >> 8);
    }
  }
  EXPECT_FALSE(ScreenRegionCapture::encodeForModel(noise, {0, 0, 1568, 6000}));
}

// One call of the receipt sink, copied: the kind arrives as a string_view and may not outlive the
// call. The error message is not kept.
struct RecordedReceipt {
  std::string kind;
  ReceiptDetail detail;
  bool success;
};

TEST(VoiceTurnScreenshot, RetinaDisplayUnderThePointer) {
  testing::ensureCoreApplication();
  // The second display lies to the left of the first, so its points have negative x.
  SimScreens screens{{SimScreens::screen({0, 0, 1512, 982}, 2, 1, true), SimScreens::screen({-1280, 0, 1280, 800}, 1, 2)}};
  SimScreenCapture sim;
  sim.setScale(2);
  sim.paint({0, 0, 1512, 982}, QColor(0, 160, 0));
  sim.setCursor(Point{700, 400});
  platform::SimPointer pointer;
  pointer.setPosition({756.4, 491.9});
  ScreenRegionCapture capture(sim, screens);
  std::vector<RecordedReceipt> receipts;
  VoiceTurnScreenshot shot(capture, screens, pointer,
                           [&](std::string_view kind, const ReceiptDetail& d, bool ok, std::optional<std::string>) {
                             receipts.push_back({std::string(kind), d, ok});
                           });
  auto result = shot.capture();
  ASSERT_TRUE(result);
  ASSERT_TRUE(sim.grabs().back().excludeOwnWindows && sim.grabs().back().includeCursor);
  // At one pixel per point the picture would be 1512 wide, below the limit, so 1568 shows that the
  // display's density was used. The factors in the text lead back to points: 1512 / 1568 = 0.964
  // and 982 / 1018 = 0.965.
  EXPECT_NE(result->text.find("It is 1568x1018 pixels covering screen region 0,0 1512x982 points."), std::string::npos);
  EXPECT_NE(result->text.find("screen_x = 0 + image_x * 0.964, screen_y = 0 + image_y * 0.965.]"), std::string::npos);
  const QImage image = decode(*result->imagePNG);
  EXPECT_EQ(image.size(), QSize(1568, 1018));
  EXPECT_TRUE(near(image.pixelColor(100, 100), QColor(0, 160, 0)));
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].kind, "turn_screenshot");
  EXPECT_EQ(receipts[0].detail.at("region"), "0,0,1512x982");
  EXPECT_EQ(receipts[0].detail.at("image_bytes"), std::to_string(result->imagePNG->size()));

  // A pointer on the display to the left gives that display, with a negative x.
  pointer.setPosition({-100, 50});
  result = shot.capture();
  ASSERT_TRUE(result);
  EXPECT_NE(result->text.find("covering screen region -1280,0 1280x800 points"), std::string::npos);
  EXPECT_EQ(receipts.back().detail.at("region"), "-1280,0,1280x800");

  // Without capture access: nothing, and no receipt.
  sim.setUnavailable("no X display");
  // The count stays at two, one receipt for each of the captures above.
  EXPECT_FALSE(shot.capture());
  EXPECT_EQ(receipts.size(), 2u);
}

}  // namespace
}  // namespace kestro
