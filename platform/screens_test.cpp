/*
 * Checks the display lookups and the conversions between points and pixels on hand-built lists of
 * two screens and on empty lists, so no real display is needed.
 */
#include "platform/screens.h"

#include <gtest/gtest.h>

namespace kestro::platform {
namespace {

ScreenInfo screenAt(Rect frame, double scale, Point pixelOrigin, bool isMain = false) {
  ScreenInfo s;
  s.frame = frame;
  s.visibleFrame = frame;
  s.scale = scale;
  s.pixelOrigin = pixelOrigin;
  s.isMain = isMain;
  return s;
}

TEST(Screens, ConvertPointsAndPixelsThroughTheScreenThatHoldsThem) {
  // A 2× primary of 1440 × 900 points (2880 × 1800 pixels) and a 1× display to its right whose
  // pixels start where the primary's end.
  std::vector<ScreenInfo> screens{screenAt({0, 0, 1440, 900}, 2, {0, 0}),
                                  screenAt({1440, 0, 1920, 1080}, 1, {2880, 0}, true)};
  // At (1440, 0) both screens' mappings give pixel x 2880, so it is (2000, 500) that tells them
  // apart: x 3440 through the second screen, 4000 through the first.
  struct Case {
    Point points;
    Point pixels;
  } cases[] = {
      {{0, 0}, {0, 0}},
      {{100.5, 50}, {201, 100}},
      {{1439.5, 899.5}, {2879, 1799}},
      {{1440, 0}, {2880, 0}},
      {{2000, 500}, {3440, 500}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pointToPixel(screens, c.points), c.pixels) << c.points.x << "," << c.points.y;
    EXPECT_EQ(pixelToPoint(screens, c.pixels), c.points) << c.pixels.x << "," << c.pixels.y;
  }
  // Off every screen: the first screen's mapping.
  EXPECT_EQ(pointToPixel(screens, {-10, -10}), (Point{-20, -20}));
  EXPECT_EQ(pointToPixel({}, {7, 8}), (Point{7, 8}));
  EXPECT_EQ(pixelToPoint({}, {7, 8}), (Point{7, 8}));
}

TEST(Screens, FindTheScreenUnderAPointAndTheMainScreen) {
  std::vector<ScreenInfo> screens{screenAt({0, 0, 100, 100}, 1, {}), screenAt({100, 0, 50, 50}, 1, {100, 0})};
  // A shared edge belongs to the screen on its right: x 99.9 is still the first screen, x 100
  // already the second.
  EXPECT_EQ(screenContaining(screens, {99.9, 0})->frame.x, 0);
  EXPECT_EQ(screenContaining(screens, {100, 0})->frame.x, 100);
  // x 100 is past the first frame, and y 50 is the second frame's bottom edge, which that frame
  // does not include.
  EXPECT_FALSE(screenContaining(screens, {100, 50}));
  EXPECT_EQ(mainScreen(screens)->frame.x, 0);  // none marked: the first
  screens[1].isMain = true;
  EXPECT_EQ(mainScreen(screens)->frame.x, 100);
  EXPECT_FALSE(mainScreen({}));
  EXPECT_EQ(screenFrames(screens), (std::vector<Rect>{{0, 0, 100, 100}, {100, 0, 50, 50}}));
}

}  // namespace
}  // namespace kestro::platform
