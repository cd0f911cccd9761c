/*
 * Pins the puff's numbers: seeds, grown grains, motion per mood, placement, frames, the backdrop
 * fade and the screen geometry. Exact values guard the look that a seed produces, while range
 * checks cover many grains and times. Hand-built fields with one or two grains isolate a single
 * effect, such as a wisp's fall or the drawing limits. All tests use explicit times, so nothing
 * depends on a real clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/hud/puff_field.h"

namespace kestro {
namespace {

TEST(PuffField, SeedsAreFnv1aMadeOdd) {
  // With no bytes the loop never runs, so the result is the hash's starting value, which is
  // already odd.
  EXPECT_EQ(PuffField::seed(""), 2166136261u);
  EXPECT_EQ(PuffField::seed("abc"), 440920331u);
  // The last id holds bytes above 127, so the hash also runs over non-ASCII text.
  for (const char* id : {"fg-1a2b3c4d", "bg-x", "draft-7", "\xC3\xA9t\xC3\xA9"}) {
    EXPECT_EQ(PuffField::seed(id) % 2, 1u) << id;
  }
}

TEST(PuffField, GrowsTheSameGrainsFromTheSameSeed) {
  PuffField field(PuffField::seed("abc"), 72);
  ASSERT_EQ(field.grains.size(), 72u);
  const PuffGrain& first = field.grains[0];
  EXPECT_FALSE(first.isWisp);
  // These values fix the order of the random draws: moving one in the constructor changes them.
  // The tolerances are half a unit of the last digit written.
  EXPECT_NEAR(first.hx, -0.3743, 5e-5);
  EXPECT_NEAR(first.hy, -0.0317, 5e-5);
  EXPECT_NEAR(first.size, 1.1576, 5e-5);
  EXPECT_EQ(first.shade, 2);
  EXPECT_NEAR(first.phase, 28.916, 5e-4);
  EXPECT_NEAR(first.fall, 0.6177, 5e-5);
  // The first wisp comes after eight normal grains, so its values also depend on how many draws
  // those grains used.
  const PuffGrain& wisp = field.grains[8];
  EXPECT_TRUE(wisp.isWisp);
  EXPECT_NEAR(wisp.hx, 0.1647, 5e-5);
  EXPECT_NEAR(wisp.hy, 0.3176, 5e-5);

  int wisps = 0;
  for (std::size_t i = 0; i < field.grains.size(); ++i) {
    const PuffGrain& g = field.grains[i];
    EXPECT_EQ(g.isWisp, i % 9 == 8) << i;
    if (g.isWisp) {
      ++wisps;
      EXPECT_GE(g.hy, 0.28);
      EXPECT_LE(g.hy, 0.42);
      EXPECT_LE(std::abs(g.hx), 0.31);
      EXPECT_GE(g.size, 0.6);
      EXPECT_LE(g.size, 0.9);
    } else {
      EXPECT_LE(std::abs(g.hx), 0.62);
      EXPECT_LE(std::abs(g.hy), 0.5);
      EXPECT_GE(g.size, 0.6);
      EXPECT_LE(g.size, 1.22);
    }
    EXPECT_GE(g.shade, 0);
    EXPECT_LE(g.shade, 4);
  }
  EXPECT_EQ(wisps, 8);
  // Compares all grain fields exactly, doubles included; growing the field twice must repeat bit
  // for bit.
  EXPECT_EQ(PuffField(PuffField::seed("abc"), 72).grains, field.grains);
  EXPECT_NE(PuffField(PuffField::seed("abd"), 72).grains, field.grains);
  EXPECT_TRUE(PuffField(7, 0).grains.empty());
}

TEST(PuffField, MotionByMood) {
  const struct {
    PuffMood mood;
    const char* raw;
    PuffMotion m;
  } rows[] = {
      {PuffMood::resting, "resting", {1.0, 1.0, 0.4, 0.11, 0.78, 0.03, 5.6}},
      {PuffMood::working, "working", {0.78, 0.74, 2.6, 0.2, 1.0, 0.1, 1.15}},
      {PuffMood::done, "done", {1.06, 1.02, 0.75, 0.13, 1.0, 0.05, 4.2}},
      {PuffMood::failed, "failed", {1.14, 1.08, 0.3, 0.26, 0.7, 0.0, 1.0}},
  };
  // The fields are compared one at a time because PuffMotion declares no equality. Exact
  // comparison works since both sides come from the same literals.
  for (const auto& r : rows) {
    PuffMotion m = PuffMotion::forMood(r.mood);
    EXPECT_EQ(m.spreadX, r.m.spreadX);
    EXPECT_EQ(m.spreadY, r.m.spreadY);
    EXPECT_EQ(m.flowRate, r.m.flowRate);
    EXPECT_EQ(m.wobble, r.m.wobble);
    EXPECT_EQ(m.baseAlpha, r.m.baseAlpha);
    EXPECT_EQ(m.breathDepth, r.m.breathDepth);
    EXPECT_EQ(m.breathPeriod, r.m.breathPeriod);
    EXPECT_EQ(rawValue(r.mood), r.raw);
    EXPECT_EQ(puffMoodFromRaw(r.raw), r.mood);
  }
  EXPECT_FALSE(puffMoodFromRaw("Working"));
}

// Combines four moods, four times and 72 grains. The late time of 1234.5 s takes the wisps through
// many falls, so the wrap of the cycle is covered as well.
TEST(PuffField, PlacementStaysInRangeAndBreathes) {
  PuffField field(PuffField::seed("thread-42"), 72);
  for (PuffMood mood : kAllPuffMoods) {
    PuffMotion m = PuffMotion::forMood(mood);
    for (double t : {0.0, 0.37, 3.1, 1234.5}) {
      for (int i = 0; i < 72; ++i) {
        // The checks below are ASSERTs, so the first grain out of range ends the test instead of
        // repeating the message for the rest.
        PuffPlacement p = field.placement(i, t, m);
        ASSERT_GE(p.x, -1);
        ASSERT_LE(p.x, 1);
        ASSERT_GE(p.y, -1);
        ASSERT_LE(p.y, 1);
        ASSERT_GE(p.size, 0);
        ASSERT_GE(p.alpha, 0);
        ASSERT_LE(p.alpha, 1);
      }
    }
  }
  // A failed puff never changes its grain sizes; at time 0 (reduced motion) every mood shows the
  // still size g.size * (1 + depth * sin(0.4 * phase)).
  PuffMotion failed = PuffMotion::forMood(PuffMood::failed);
  for (int i = 0; i < 72; ++i) {
    // A breath depth of 0 makes the size factor exactly 1, whatever the time.
    EXPECT_DOUBLE_EQ(field.placement(i, 0.0, failed).size, field.grains[i].size);
    EXPECT_DOUBLE_EQ(field.placement(i, 17.3, failed).size, field.grains[i].size);
  }
  for (PuffMood mood : kAllPuffMoods) {
    PuffMotion m = PuffMotion::forMood(mood);
    const PuffGrain& g = field.grains[3];
    EXPECT_DOUBLE_EQ(field.placement(3, 0.0, m).size, g.size * (1 + m.breathDepth * std::sin(0.4 * g.phase)));
  }
  // A normal grain's opacity is its shade's share of the mood's; a wisp also fades along its fall.
  PuffMotion resting = PuffMotion::forMood(PuffMood::resting);
  const PuffGrain& g0 = field.grains[0];
  // Grain 0 is no wisp, so its fade stays 1 and the time of 2.0 has no influence on the opacity.
  EXPECT_DOUBLE_EQ(field.placement(0, 2.0, resting).alpha, (1 - 0.1 * g0.shade) * 0.78);
  // A wisp at the very start of its cycle is invisible and sinks by up to 0.24 units.
  PuffField wispy;
  // The values are hx, hy, size, shade, phase, isWisp and fall; shade 0 and fall 0 leave the fade
  // as the only thing that changes the opacity.
  wispy.grains.push_back({0, 0.3, 1, 0, 0, true, 0.0});
  // A flow rate of 1 makes drift time equal to real time, and a wobble of 0 removes the noise, so
  // y changes by the fall alone.
  PuffMotion still{1, 1, 1, 0, 1, 0, 1};
  EXPECT_DOUBLE_EQ(wispy.placement(0, 0, still).alpha, 0);
  // The time is 3.125 s, where p is 0.5: the wisp has sunk 0.24 * 0.5 = 0.12, and being past the
  // first 0.18 its opacity is 1 - 0.25.
  PuffPlacement half = wispy.placement(0, 0.5 / 0.16, still);  // halfway through the fall
  EXPECT_NEAR(half.y, 0.3 + 0.12, 1e-12);
  EXPECT_NEAR(half.alpha, 1 - 0.25, 1e-12);
}

TEST(PuffFrame, AtMostFiveFillsOfTheDrawnGrains) {
  PuffField field(PuffField::seed("abc"), 72);
  // One frame serves all four moods, so discs left over from the previous mood would show up in
  // the count of drawn grains.
  PuffFrame frame;
  for (PuffMood mood : kAllPuffMoods) {
    collectPuffFrame(field, mood, 2.5, 0.3, 28, {28, 28}, frame);
    EXPECT_LE(frame.fillCount(), 5);
    EXPECT_GE(frame.fillCount(), 1);
    std::size_t drawn = 0;
    for (int k = 0; k < 5; ++k) {
      drawn += frame.discs[k].size();
      if (frame.discs[k].empty()) EXPECT_EQ(frame.opacity[k], 0);
      for (const DovoriDot& d : frame.discs[k]) {
        EXPECT_GT(d.r, 0.05);
        // Positions are clamped to one puff unit, which is 0.44 * 28 = 12.32 points here, so
        // centres lie between 1.68 and 26.32. The disc's radius is not part of this bound.
        EXPECT_GE(d.x, 14 - 0.44 * 28);
        EXPECT_LE(d.x, 14 + 0.44 * 28);
      }
    }
    EXPECT_LE(drawn, 72u);
  }
  // The mix is clamped: beyond the ends it draws the ends.
  PuffFrame low, high, zero, one;
  // A mix of -3 must match 0 and a mix of 7 must match 1; the colours of shade 0 then confirm
  // which ramp belongs to which end.
  collectPuffFrame(field, PuffMood::done, 1, -3, 28, {28, 28}, low);
  collectPuffFrame(field, PuffMood::done, 1, 0, 28, {28, 28}, zero);
  collectPuffFrame(field, PuffMood::done, 1, 7, 28, {28, 28}, high);
  collectPuffFrame(field, PuffMood::done, 1, 1, 28, {28, 28}, one);
  EXPECT_EQ(low.colours, zero.colours);
  EXPECT_EQ(high.colours, one.colours);
  EXPECT_EQ(zero.colours[0], (DovoriRgb{1.0, 1.0, 1.0}));
  EXPECT_EQ(one.colours[0], (DovoriRgb{0.043, 0.043, 0.047}));

  // Too small or too faint grains are not drawn, and their shade issues no fill.
  PuffField tiny;
  tiny.grains.push_back({0, 0, 0.05 / (28 * 0.042), 1, 0, false, 0});  // radius exactly 0.05
  // At size 1 the radius is 28 * 0.042 = 1.176, well above the limit, so this grain alone is
  // drawn, in shade 2.
  tiny.grains.push_back({0.1, 0, 1, 2, 0, false, 0});
  PuffFrame f;
  collectPuffFrame(tiny, PuffMood::failed, 0, 1, 28, {28, 28}, f);
  EXPECT_TRUE(f.discs[1].empty());
  EXPECT_EQ(f.discs[2].size(), 1u);
  EXPECT_EQ(f.fillCount(), 1);
  // With a single drawn grain the mean is that grain's own opacity: 0.8 for shade 2 times the
  // failed mood's 0.7, so 0.56.
  EXPECT_DOUBLE_EQ(f.opacity[2], (1 - 0.2) * 0.7);
  PuffField faint;
  faint.grains.push_back({0, 0, 1, 4, 0, true, 0.0});  // a wisp at the start of its fall: alpha 0
  collectPuffFrame(faint, PuffMood::resting, 0, 1, 28, {28, 28}, f);
  // The frame still held a disc from the call before, so a count of 0 also proves that old discs
  // are cleared.
  EXPECT_EQ(f.fillCount(), 0);
  collectPuffFrame(PuffField(), PuffMood::working, 3, 1, 28, {28, 28}, f);
  EXPECT_EQ(f.fillCount(), 0);
}

// Follows one fade object through several verdicts, so the order of the calls matters: each flip
// starts from what the earlier ones left.
TEST(PuffBackdropFade, FadesOverAboutHalfASecondFromWhereItStands) {
  PuffBackdropFade fade;
  EXPECT_EQ(fade.mixAt(0), 1);  // dark grains until the first verdict
  fade.flip(1, 5);              // the current target: nothing restarts
  EXPECT_EQ(fade.flippedAt, 0);
  fade.flip(0, 10);
  EXPECT_EQ(fade.mixAt(10), 1);
  // 0.225 s is half the duration, where smoothstep gives exactly one half.
  EXPECT_NEAR(fade.mixAt(10 + 0.225), 0.5, 1e-12);
  EXPECT_EQ(fade.mixAt(10.45), 0);
  EXPECT_EQ(fade.mixAt(99), 0);
  // A new verdict 0.2 s into a fade starts from the partly faded mix.
  fade.flip(1, 20);
  double q = 0.2 / 0.45;
  // With q about 0.444 the mix has risen from 0 to about 0.417 when the next verdict arrives.
  double partly = q * q * (3 - 2 * q);
  fade.flip(0, 20.2);
  EXPECT_NEAR(fade.from, partly, 1e-12);
  EXPECT_NEAR(fade.mixAt(20.2), partly, 1e-12);
  // A fade cut short still gets the full 0.45 s for its way back, however small the distance: 20.2
  // + 0.45 = 20.65.
  EXPECT_EQ(fade.mixAt(20.65), 0);
}

TEST(PuffBackdrop, RegionAndNotchMetrics) {
  EXPECT_EQ(puffBackdropRegion(std::nullopt), std::nullopt);
  // Both limits apply: the centre is 720, and half of 900 to its left gives x = 270.
  EXPECT_EQ(puffBackdropRegion(Rect{0, 0, 1440, 900}), (Rect{270, 0, 900, 120}));
  // A screen smaller than both limits is returned whole, and its offset of 1440 is kept.
  EXPECT_EQ(puffBackdropRegion(Rect{1440, 0, 800, 100}), (Rect{1440, 0, 800, 100}));

  EXPECT_EQ(satelliteNotchMetrics(32, 1512, 640, 640), (NotchMetrics{32, 232}));
  EXPECT_EQ(satelliteNotchMetrics(0, 1440, std::nullopt, std::nullopt), (NotchMetrics{24, 0}));
  EXPECT_EQ(satelliteNotchMetrics(32, 1512, 640, std::nullopt), (NotchMetrics{24, 0}));  // one area only
  EXPECT_EQ(satelliteNotchMetrics(32, 1000, 600, 600), (NotchMetrics{32, 0}));           // areas too wide
  EXPECT_EQ(satelliteNotchMetrics(0, 1512, 640, 640), (NotchMetrics{24, 0}));            // no inset
}

}  // namespace
}  // namespace kestro
