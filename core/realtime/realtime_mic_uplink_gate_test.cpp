#include "core/realtime/realtime_mic_uplink_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestro {
namespace {

// Feeds `count` chunks at `rms`; the answers, in order.
std::vector<bool> feed(RealtimeMicUplinkGate& gate, double rms, int count) {
  std::vector<bool> answers;
  for (int i = 0; i < count; ++i) answers.push_back(gate.process(rms));
  return answers;
}

TEST(RealtimeMicUplinkGate, ThresholdsFollowTheRoomAfterCalibration) {
  struct Case {
    double room;
    double open;
    double close;
  };
  for (const Case& c : {Case{0.005, 0.018, 0.0126}, Case{0.03, 0.045, 0.04}, Case{0.05, 0.075, 0.04}}) {
    RealtimeMicUplinkGate gate = RealtimeMicUplinkGate::conversation();
    feed(gate, c.room, 7);
    EXPECT_FALSE(gate.isCalibrated());
    EXPECT_DOUBLE_EQ(gate.openThreshold(), 0.018) << c.room;
    EXPECT_DOUBLE_EQ(gate.closeThreshold(), 0.018) << c.room;
    feed(gate, c.room, 1);
    EXPECT_TRUE(gate.isCalibrated());
    EXPECT_NEAR(gate.openThreshold(), c.open, 1e-12) << c.room;
    EXPECT_NEAR(gate.closeThreshold(), c.close, 1e-12) << c.room;
    gate.reset();
    EXPECT_NEAR(gate.openThreshold(), c.open, 1e-12) << "calibration survives a reset";
  }
}

TEST(RealtimeMicUplinkGate, OpensOnTheThirdLoudChunkAndClosesOnQuietOrWithoutLoud) {
  RealtimeMicUplinkGate gate = RealtimeMicUplinkGate::conversation();
  // Before calibration ends: three chunks at 0.02 open it, the third is passed on.
  EXPECT_EQ(feed(gate, 0.02, 2), (std::vector<bool>{false, false}));
  EXPECT_FALSE(gate.process(0.001)) << "a quiet chunk restarts the count";
  EXPECT_EQ(feed(gate, 0.02, 3), (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(gate.isOpen());

  // Quiet room from here on: open 0.018, close 0.0126 once the window holds 0.005.
  RealtimeMicUplinkGate quiet = RealtimeMicUplinkGate::conversation();
  feed(quiet, 0.005, 10);
  feed(quiet, 0.1, 3);
  ASSERT_TRUE(quiet.isOpen());
  std::vector<bool> closing = feed(quiet, 0.001, 20);
  EXPECT_TRUE(closing[18]);
  EXPECT_FALSE(closing[19]) << "20 quiet chunks close it";
  EXPECT_FALSE(quiet.isOpen());

  // Between the thresholds nothing counts as quiet: the 46th chunk without a loud one closes.
  feed(quiet, 0.1, 3);
  ASSERT_TRUE(quiet.isOpen());
  std::vector<bool> between = feed(quiet, 0.015, 46);
  EXPECT_TRUE(between[44]);
  EXPECT_FALSE(between[45]);
  EXPECT_EQ(quiet.consecutiveQuietSinceOpen(), 0);

  // A loud chunk while open clears both close counters.
  feed(quiet, 0.1, 3);
  feed(quiet, 0.001, 19);
  EXPECT_TRUE(quiet.process(0.1));
  EXPECT_EQ(quiet.consecutiveQuietSinceOpen(), 0);
  EXPECT_EQ(quiet.chunksSinceLoud(), 0);
  EXPECT_TRUE(feed(quiet, 0.001, 19).back()) << "the quiet count started again";
}

// The edges a near miss gets wrong: a chunk exactly at the open threshold is loud, and a chunk
// between the two thresholds neither counts as quiet nor restarts the quiet run.
TEST(RealtimeMicUplinkGate, ALevelAtTheOpenThresholdOpensAndABetweenLevelKeepsTheQuietRun) {
  {
    // Before calibration the threshold is the floor itself, 0.018.
    RealtimeMicUplinkGate gate = RealtimeMicUplinkGate::conversation();
    EXPECT_EQ(feed(gate, 0.018, 3), (std::vector<bool>{false, false, true}));
  }
  {
    // Calibrated in a quiet room: open at 0.018 (3.2 x 0.005 lies below the floor), close 0.0126.
    RealtimeMicUplinkGate gate = RealtimeMicUplinkGate::conversation();
    feed(gate, 0.005, 10);
    ASSERT_EQ(gate.openThreshold(), 0.018);
    EXPECT_EQ(feed(gate, 0.018, 3), (std::vector<bool>{false, false, true}));
    ASSERT_TRUE(gate.isOpen());

    feed(gate, 0.001, 19);
    EXPECT_EQ(gate.consecutiveQuietSinceOpen(), 19);
    EXPECT_TRUE(gate.process(0.015)) << "between the thresholds: still open";
    EXPECT_EQ(gate.consecutiveQuietSinceOpen(), 19) << "and the quiet run is kept";
    EXPECT_FALSE(gate.process(0.001)) << "the 20th quiet chunk closes, 21 chunks after the last loud one";
    EXPECT_FALSE(gate.isOpen());
  }
}

TEST(RealtimeMicUplinkGate, FloorFallsAtOnceAndRisesOverOneToTwoWindows) {
  RealtimeMicUplinkGate gate = RealtimeMicUplinkGate::conversation();
  feed(gate, 0.004, 64);  // the first window: floor 0.004
  feed(gate, 0.03, 63);   // the second, nearly full: still remembers 0.004
  EXPECT_DOUBLE_EQ(gate.ambientFloor(), 0.004);
  feed(gate, 0.03, 1);  // the second window completes; the first is forgotten
  EXPECT_DOUBLE_EQ(gate.ambientFloor(), 0.02) << "capped";
  EXPECT_DOUBLE_EQ(gate.uncappedAmbientFloor(), 0.03);
  feed(gate, 0.001, 1);
  EXPECT_DOUBLE_EQ(gate.ambientFloor(), 0.001);
}

TEST(RealtimeMicUplinkGate, ClampsItsParameters) {
  RealtimeMicUplinkGate gate(0.05, 1, 1, 0.02, 0.01, 0.5, 0, 0, -3, 2, 0);
  EXPECT_EQ(gate.openConsecutive(), 1);
  EXPECT_EQ(gate.closeConsecutive(), 1);
  EXPECT_EQ(gate.hardCloseConsecutive(), 1);
  EXPECT_EQ(gate.windowSize(), 4);
  EXPECT_EQ(gate.calibrationTarget(), 1);
  gate.process(0.0);
  EXPECT_DOUBLE_EQ(gate.openThreshold(), 0.05) << "the cap is raised to the floor";
}

}  // namespace
}  // namespace kestro
