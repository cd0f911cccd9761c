/*
 * Pins the dust field to known numbers, so that a change in the seed, in the order of random draws
 * or in the drift formula shows up as a failed check. The first test reads the generated grains;
 * the second places them into one reused frame and recomputes the first grain's position from the
 * noise function. Both read the shared field.
 */
#include "core/hud/sign_in_dust_field.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/hud/dovori_noise.h"

namespace kestro {
namespace {

TEST(SignInDustField, TheFixedSeedGivesTheKnownFirstGrainsAndCounts) {
  const SignInDustField& field = SignInDustField::shared();
  ASSERT_EQ(field.grains().size(), 280u);
  const auto& g0 = field.grains()[0];
  // Half a unit in the sixth decimal, the precision the expected values are written with.
  EXPECT_NEAR(g0.hx, 0.094240, 5e-7);
  EXPECT_NEAR(g0.hy, 0.657268, 5e-7);
  EXPECT_NEAR(g0.radius, 0.288164, 5e-7);
  EXPECT_EQ(g0.shade, 4);
  EXPECT_NEAR(g0.phase, 27.669585, 5e-7);
  EXPECT_NEAR(g0.travel, 0.454560, 5e-7);
  const auto& g1 = field.grains()[1];
  EXPECT_NEAR(g1.hx, 0.819964, 5e-7);
  EXPECT_NEAR(g1.hy, 0.360068, 5e-7);
  EXPECT_EQ(g1.shade, 0);
  EXPECT_NEAR(g1.travel, 1.380093, 5e-7);

  std::array<int, 3> bands{};
  std::array<int, 5> shades{};
  for (const auto& g : field.grains()) {
    ++bands[SignInDustField::band(g.hy)];
    ++shades[g.shade];
    EXPECT_GE(g.radius, 0.28);
    EXPECT_LE(g.radius, 1.33);
    EXPECT_GE(g.travel, 0.4);
    EXPECT_LT(g.travel, 1.7);
    EXPECT_LT(g.phase, 40.0);
  }
  // Both tallies add up to 280, so a grain moving to another band or shade changes two counts.
  EXPECT_EQ(bands, (std::array<int, 3>{83, 109, 88}));
  EXPECT_EQ(shades, (std::array<int, 5>{59, 82, 61, 54, 24}));
  // Every field from the same seed is the same field.
  const SignInDustField again(SignInDustField::kSeed);
  EXPECT_EQ(again.grains()[279].hx, field.grains()[279].hx);
}

TEST(SignInDustField, AFramePlacesEachGrainInItsBatchWithTheNoiseDrift) {
  const SignInDustField& field = SignInDustField::shared();
  SignInDustField::Frame frame;
  // The same frame serves both times: dots left over from the first pass would push the total past
  // 280.
  for (double time : {0.0, 7.25e8}) {
    SCOPED_TRACE(time);
    field.place(380, 460, time, frame);
    std::size_t placed = 0;
    for (int i = 0; i < SignInDustField::kBatchCount; ++i) {
      EXPECT_EQ(frame[i].band * 5 + frame[i].shade, i);
      placed += frame[i].dots.size();
    }
    EXPECT_EQ(placed, 280u);
    // The first grain (band 1, shade 4) is the first dot of its batch, moved by the noise.
    const auto& g = field.grains()[0];
    // The home height 0.657 is just under two thirds, hence band 1, and the index is 1 × 5 + 4 =
    // 9.
    const auto& dot = frame[1 * 5 + 4].dots.at(0);
    EXPECT_DOUBLE_EQ(dot.x,
                     380 * g.hx + 26 * g.travel * DovoriNoise::noise2(2.4 * g.hx + 0.045 * time, 2.4 * g.hy + g.phase));
    EXPECT_DOUBLE_EQ(
        dot.y, 460 * g.hy + 26 * g.travel * DovoriNoise::noise2(2.4 * g.hy - 0.037 * time, 2.4 * g.hx + g.phase + 7.1));
    EXPECT_DOUBLE_EQ(dot.radius, g.radius);
  }
  // Opacities: brightest 26 %, faintest about 3 %; the glow breathes between 0.56 and 0.68.
  EXPECT_DOUBLE_EQ(SignInDustField::opacity(0, 0), 0.26);
  EXPECT_NEAR(SignInDustField::opacity(1, 4), 0.10 * 0.28, 1e-12);
  EXPECT_NEAR(SignInDustField::opacity(2, 2), 0.18 * 0.85, 1e-12);
  EXPECT_DOUBLE_EQ(SignInDustField::glowIntensity(0), 0.62);
  // 0.35 × π / 0.7 is π / 2, where the sine peaks: 0.62 + 0.06.
  EXPECT_NEAR(SignInDustField::glowIntensity(M_PI / 0.7), 0.68, 1e-12);
  // A canvas without area puts every grain along its edge without failing.
  field.place(0, 0, 3.0, frame);
  // Without width and height the home term is zero, which leaves only the drift of at most 26 ×
  // travel.
  for (const auto& batch : frame)
    for (const auto& d : batch.dots) {
      EXPECT_LE(std::abs(d.x), 26 * 1.7);
      EXPECT_LE(std::abs(d.y), 26 * 1.7);
    }
}

}  // namespace
}  // namespace kestro
