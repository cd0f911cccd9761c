/*
 * Checks that gesture names survive a round trip and that the tap detector reports a sequence on
 * the tap that completes it. The detector cases feed it made-up times through two helpers, so
 * nothing waits on a real clock. Most compare one expected flag per tap.
 */
#include <gtest/gtest.h>

#include "core/voice/tap_sequence_detector.h"
#include "core/voice/wake_gesture.h"

namespace kestro {
namespace {

using Time = TapSequenceDetector::Time;

// A fractional count of seconds does not convert implicitly to the clock's whole ticks, hence the
// explicit rounding.
Time at(double seconds) {
  return Time(std::chrono::seconds(1'800'000'000)) +
         std::chrono::round<Time::duration>(std::chrono::duration<double>(seconds));
}

// Taking the detector by value starts each run from the state the caller passed.
std::vector<bool> run(TapSequenceDetector detector, const std::vector<double>& taps) {
  std::vector<bool> out;
  for (double t : taps) out.push_back(detector.registerTap(at(t)));
  return out;
}

TEST(WakeGesture, RawValuesAreTheCaseNames) {
  const char* raws[] = {"optionSingle", "optionDouble", "optionTriple", "controlDouble"};
  for (std::size_t i = 0; i < kAllWakeGestures.size(); ++i) {
    EXPECT_EQ(rawValue(kAllWakeGestures[i]), raws[i]);
    EXPECT_EQ(wakeGestureFromRaw(raws[i]), kAllWakeGestures[i]);
  }
  EXPECT_FALSE(wakeGestureFromRaw("OptionSingle"));
  EXPECT_FALSE(wakeGestureFromRaw(""));
}

TEST(TapSequenceDetector, PairsWithinTheWindows) {
  struct Case {
    const char* name;
    std::vector<double> taps;
    std::vector<bool> expected;
  };
  // In the third case the 0.5 s gap exceeds 0.45, so the tap at 0.5 counts as a first tap and the
  // one at 0.8 completes the pair.
  const Case cases[] = {
      {"0.3 s apart", {0, 0.3}, {false, true}},
      {"0.5 s apart never pair", {0, 0.5, 1.0}, {false, false, false}},
      {"a broken tap starts the next pair", {0, 0.5, 0.8}, {false, false, true}},
      {"a gap equal to the window continues", {0, 0.45}, {false, true}},
      {"after a detection the list starts over", {0, 0.3, 0.6, 0.9}, {false, true, false, true}},
      {"an earlier date does not break the windows", {1.0, 0.7}, {false, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(TapSequenceDetector(2, 0.45, 0.8), c.taps), c.expected) << c.name;
}

// In the three-tap run the tap at 0.81 starts a new sequence, which 1.2 and 1.5 complete within
// 0.69 s.
TEST(TapSequenceDetector, CountsBelowTwoNeedTwoTapsAndTheSequenceWindowCuts) {
  EXPECT_EQ(TapSequenceDetector(0, 0.45, 0.8).requiredCount(), 2);
  EXPECT_EQ(run(TapSequenceDetector(1, 0.45, 0.8), {0, 0.1}), (std::vector<bool>{false, true}));
  // Three taps: each gap fits, but the third lies 0.81 s after the first.
  EXPECT_EQ(run(TapSequenceDetector(3, 0.45, 0.8), {0, 0.4, 0.81, 1.2, 1.5}),
            (std::vector<bool>{false, false, false, false, true}));
  // Without the reset, the tap at 0.1 would complete a pair with the one at 0.
  TapSequenceDetector detector(2, 0.45, 0.8);
  detector.registerTap(at(0));
  detector.reset();
  EXPECT_TRUE(detector.tapTimes().empty());
  EXPECT_FALSE(detector.registerTap(at(0.1)));
}

}  // namespace
}  // namespace kestro
