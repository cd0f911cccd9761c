/*
 * Checks the number helpers behind the particle cloud against known values and invariants: random
 * draws, shades, noise, palette blending and parsing a design. The random generator exposes its
 * state, so a second one with the same seed can replay and verify the first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/hud/dovori_noise.h"
#include "core/hud/dovori_palette.h"
#include "core/hud/dovori_rand.h"

namespace kestro {
namespace {

TEST(DovoriRand, MatchesMulberry32) {
  DovoriRand one{1};
  EXPECT_DOUBLE_EQ(one.next(), 0.6270739405881613);

  DovoriRand a{1337};
  DovoriRand b{1337};
  for (int i = 0; i < 1000; ++i) {
    double v = a.next();
    ASSERT_EQ(v, b.next());
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
  }
  DovoriRand bells{7};
  for (int i = 0; i < 1000; ++i) {
    double v = bells.bell();
    ASSERT_GE(v, -1.0);
    ASSERT_LT(v, 1.0);
  }
}

TEST(DovoriShade, StaysInRangeAndTakesTwoDrawsOnlyForFarFaintGrains) {
  for (std::uint32_t seed = 0; seed < 400; ++seed) {
    for (double z : {0.0, 0.2, 0.4, 0.41, 0.72, 0.73, 1.0}) {
      DovoriRand rng{seed};
      // The probe replays the same seed to learn the first draw. Comparing the two states
      // afterwards shows whether dovoriShade consumed exactly the expected one or two draws.
      DovoriRand probe{seed};
      double r = probe.next();
      int shade = dovoriShade(z, rng);
      ASSERT_GE(shade, 0);
      ASSERT_LE(shade, 4);
      bool twoDraws = z <= 0.4 && r >= 0.5;
      if (twoDraws) probe.next();
      ASSERT_EQ(rng.state, probe.state) << "z " << z << " seed " << seed;
      if (z > 0.72) ASSERT_LE(shade, 1);
      if (z > 0.4 && z <= 0.72) ASSERT_TRUE(shade == 1 || shade == 2);
    }
  }
}

TEST(DovoriNoise, VanishesAtGridVerticesAndStaysBounded) {
  EXPECT_EQ(DovoriNoise::noise2(0, 0), 0.0);
  const double g2 = (3 - std::sqrt(3.0)) / 6;
  for (int i = -3; i <= 3; ++i) {
    for (int j = -3; j <= 3; ++j) {
      // Undoes the simplex skew to get the position of a lattice vertex: for i = j = 1 both
      // coordinates are 1 - 2 x 0.2113, about 0.577.
      double x = i - (i + j) * g2;
      double y = j - (i + j) * g2;
      EXPECT_NEAR(DovoriNoise::noise2(x, y), 0.0, 1e-9) << i << "," << j;
    }
  }
  for (int k = 0; k < 20000; ++k) {
    double v = DovoriNoise::noise2(-50 + k * 0.0071, 31 - k * 0.0043);
    ASSERT_LE(std::abs(v), 1.0);
  }
}

TEST(DovoriNoise, IsContinuousAcrossCellBordersAlsoAtNegativeCoordinates) {
  // Walk a diagonal line through many cells on both sides of the origin in tiny steps: a cell
  // chosen by truncation instead of floor would jump at every border below zero.
  const double stepSize = 1e-5;
  double previous = DovoriNoise::noise2(-6, -2.5);
  double largest = 0;
  // 1,200,000 steps of 1e-5 take x from -6 to 6 and y from -2.5 to 1.94.
  for (int k = 1; k <= 1'200'000; ++k) {
    double x = -6 + k * stepSize;
    double y = -2.5 + 0.37 * k * stepSize;
    double v = DovoriNoise::noise2(x, y);
    largest = std::max(largest, std::abs(v - previous));
    previous = v;
  }
  // The limit is a hundred times the step in x, so an ordinary slope passes while a jump at a cell
  // border fails.
  EXPECT_LT(largest, 1e-3);
}

TEST(DovoriPalette, BlendsBetweenTheTwoRamps) {
  EXPECT_EQ(DovoriPalette::blended(1), DovoriPalette::darkGrains);
  EXPECT_EQ(DovoriPalette::blended(0), DovoriPalette::lightGrains);
  auto half = DovoriPalette::blended(0.5);
  EXPECT_NEAR(half[0].r, (0.043 + 1.0) / 2, 1e-12);
  EXPECT_NEAR(half[4].b, (0.651 + 0.384) / 2, 1e-12);
}

TEST(DovoriDesign, ComesFromItsRawValue) {
  EXPECT_EQ(dovoriDesign(0), DovoriDesign::grain);
  EXPECT_EQ(dovoriDesign(1), DovoriDesign::helix);
  EXPECT_EQ(dovoriDesign(2), DovoriDesign::ferro);
  // Raw values outside 0 to 2 give no design instead of an enum value without a name.
  EXPECT_FALSE(dovoriDesign(3).has_value());
  EXPECT_FALSE(dovoriDesign(-1).has_value());
}

}  // namespace
}  // namespace kestro
