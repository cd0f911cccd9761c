/*
 * Drives the sensor with a hand-advanced scheduler, a settable region and a fake capture, and
 * records the verdicts it reports. Single measurements go through runTask on sampleOnce; the loop
 * test instead moves the scheduler's time and counts captures. The fixture's fields are both the
 * inputs and the record, so a test sets region or nextImage before it samples.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>

#include "app/base/scheduler.h"
#include "app/hud/dovori_backdrop_sensor.h"
#include "app/testing/event_loop.h"

namespace kestro {
namespace {

// Rounds the level to the nearest of 256 steps: 0.45 becomes 115, which measures as about 0.451,
// so test levels need a little distance from a threshold.
QImage grey(double level) {
  QImage image(8, 4, QImage::Format_RGB32);
  int v = static_cast<int>(level * 255 + 0.5);
  image.fill(QColor(v, v, v));
  return image;
}

class DovoriBackdropSensorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  DovoriBackdropSensorTest() : sensor(scheduler) {
    sensor.setRegionProvider([this] { return region; });
    sensor.setOnUpdate([this](bool light) { verdicts.push_back(light); });
    // The fake answers without suspending, so a sample is complete by the time the call that
    // started it returns.
    sensor.setCapture([this](Rect where) -> QCoro::Task<std::optional<QImage>> {
      ++captures;
      captured = where;
      co_return nextImage;
    });
  }

  // Declared before the sensor, which holds a reference to it: members are destroyed in reverse
  // order, so the scheduler outlives the sensor's cancelling of its pending work.
  ManualScheduler scheduler;
  DovoriBackdropSensor sensor;
  std::optional<Rect> region = Rect{98, 26, 320, 72};
  // Empty until a test sets it, which stands for a capture that yields nothing.
  std::optional<QImage> nextImage;
  std::vector<bool> verdicts;
  int captures = 0;
  Rect captured;
};

TEST_F(DovoriBackdropSensorTest, MeasuresMeanLuma) {
  EXPECT_NEAR(*DovoriBackdropSensor::luminance(grey(1)), 1.0, 1e-9);
  EXPECT_NEAR(*DovoriBackdropSensor::luminance(grey(0)), 0.0, 1e-9);
  QImage red(2, 1, QImage::Format_RGB32);
  red.setPixelColor(0, 0, QColor(255, 0, 0));
  red.setPixelColor(1, 0, QColor(0, 0, 255));
  // Half the pixels are full red and half full blue, so each of these channels averages 0.5 and
  // green adds nothing.
  EXPECT_NEAR(*DovoriBackdropSensor::luminance(red), (0.299 + 0.114) / 2, 1e-9);
  EXPECT_FALSE(DovoriBackdropSensor::luminance(QImage()).has_value());
}

TEST_F(DovoriBackdropSensorTest, KeepsItsVerdictNearTheThreshold) {
  struct Case {
    double luma;
    bool expected;
  };
  // Starts light: 0.45 stays light; 0.3 goes dark; 0.45 stays dark; 0.53 goes light; 0.41 stays
  // light; 0.39 goes dark.
  const Case cases[] = {{0.45, true}, {0.3, false}, {0.45, false}, {0.53, true},
                        {0.41, true}, {0.39, false}};
  // The cases share one sensor and depend on their order, since each verdict selects the threshold
  // for the next: 0.45 is expected light at first but dark after 0.3.
  for (const auto& c : cases) {
    nextImage = grey(c.luma);
    testing::runTask(sensor.sampleOnce());
    ASSERT_FALSE(verdicts.empty());
    EXPECT_EQ(verdicts.back(), c.expected) << c.luma;
    EXPECT_EQ(sensor.lastLight(), c.expected);
  }
  EXPECT_EQ(verdicts.size(), std::size(cases));  // reported also when unchanged
  EXPECT_EQ(captured, (Rect{98, 26, 320, 72}));
}

// With nextImage left empty the capture still runs, so the count reaches 2 although both verdicts
// come from the palette.
TEST_F(DovoriBackdropSensorTest, WithoutAnImageFollowsTheApplicationPalette) {
  QPalette original = QApplication::palette();
  QPalette dark = original;
  dark.setColor(QPalette::Window, QColor(30, 30, 32));
  QApplication::setPalette(dark);
  testing::runTask(sensor.sampleOnce());
  QPalette light = original;
  light.setColor(QPalette::Window, QColor(236, 236, 236));
  QApplication::setPalette(light);
  testing::runTask(sensor.sampleOnce());
  QApplication::setPalette(original);
  EXPECT_EQ(verdicts, (std::vector<bool>{false, true}));

  // No region: nothing is captured and nothing reported.
  region.reset();
  testing::runTask(sensor.sampleOnce());
  EXPECT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(captures, 2);
}

TEST_F(DovoriBackdropSensorTest, RunsOneLoopWhileActive) {
  nextImage = grey(0.8);
  sensor.setActive(true);
  sensor.setActive(true);
  EXPECT_EQ(captures, 1);  // the first sample at once
  scheduler.advance(0.89);
  EXPECT_EQ(captures, 1);
  scheduler.advance(0.01);
  EXPECT_EQ(captures, 2);
  scheduler.advance(0.9 * 5);
  // Five more periods add five captures to the two already made.
  EXPECT_EQ(captures, 7);

  sensor.setActive(false);
  scheduler.advance(5);
  EXPECT_EQ(captures, 7);
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  EXPECT_TRUE(sensor.lastLight());
}

}  // namespace
}  // namespace kestro
