/*
 * Drives the engine with fixed frames of a sixtieth of a second and checks its layout, its states,
 * its targets and the frame gathered for drawing. Golden numbers pin both the fresh cloud and the
 * result of two seconds of motion, so a changed constant, random draw or order of steps shows up
 * there. Other tests set fields such as the clock, the pointer or one grain's velocity directly
 * and then call a single target function. Each test builds its own engines, and copies taken along
 * the way serve as the state to compare with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/hud/dovori_engine.h"
#include "core/hud/dovori_frame.h"

namespace kestro {
namespace {

// Below the 0.05 s cap in step, so no time is lost and 60 calls are one second of simulation.
constexpr double kFrame = 1.0 / 60;
// Leaves room for rounding in the golden values. Comparisons between two engines of the same run
// use exact equality instead.
constexpr double kTolerance = 1e-9;

// The notch panel's cloud on a screen without a notch: 150 x 24.
DovoriGeometry standardGeometry() { return {258, 150, 24, 180, 20}; }

// A voice that rises and falls like syllables.
double syllableAmp(int frame) { return frame % 12 < 5 ? 0.8 : 0.05; }

// The raw level is held constant, so a voice begins as one jump on the first frame.
void runFrames(DovoriEngine& e, int frames, DovoriActivity activity, double amp = 0) {
  for (int i = 0; i < frames; ++i) e.step(kFrame, activity, amp);
}

// Leaves an awake engine untouched, since presenting it again does nothing. A failed ASSERT ends
// just this helper, not the test that called it.
void wakeFully(DovoriEngine& e) {
  e.setPresented(true);
  // The limit of 200 frames, about 3.3 s, turns an engine that does not wake into a failure
  // instead of an endless loop.
  for (int i = 0; i < 200 && e.mode != DovoriEngine::Mode::awake; ++i) {
    e.step(kFrame, DovoriActivity::idle, 0);
  }
  ASSERT_EQ(e.mode, DovoriEngine::Mode::awake);
}

// Exact equality on purpose: a drift in the last bit counts as a difference. A NaN in a compared
// field makes a grain unequal even to its own copy.
bool sameParticle(const DovoriParticle& a, const DovoriParticle& b) {
  return a.x == b.x && a.y == b.y && a.vx == b.vx && a.vy == b.vy && a.tx == b.tx &&
         a.ty == b.ty && a.k == b.k && a.size == b.size && a.sizeM == b.sizeM &&
         a.alpha == b.alpha && a.shade == b.shade && a.pulse == b.pulse && a.life == b.life &&
         a.edgeX == b.edgeX && a.edgeY == b.edgeY && a.wDelay == b.wDelay &&
         a.dDelay == b.dDelay && a.sticky == b.sticky && a.seed == b.seed && a.z == b.z &&
         a.lent == b.lent;
}

bool sameParticles(const DovoriEngine& a, const DovoriEngine& b) {
  for (std::size_t i = 0; i < a.particles.size(); ++i) {
    if (!sameParticle(a.particles[i], b.particles[i])) return false;
  }
  return true;
}

// One golden row. The rows are filled by position, so the order of these fields has to match the
// order of the numbers.
struct LaidOut {
  int index;
  double x, y, size;
  int shade;
  double z, seed, edgeX, wDelay;
};

// The sample covers the parts of the pool: 0, 239 and 669 are sheath, 1000 is a bead and 1166 the
// first rung in the helix, and 2100 is a wisp in the grain design.
TEST(DovoriEngineLayout, GoldenValuesOfAFreshCloud) {
  const LaidOut expected[] = {
      {0, 393.31586130727078, 29.444316074368544, 0.71075108197797665, 1, 0.95568336825817823,
       842.51491604512557, 256.06563524901867, 0.25897420753780742},
      {239, 285.69447893578558, 27.199330973671749, 0.5637956385655799, 2, 0.66345181385986507,
       522.89272459736094, 264.98692404991016, 0.089398748928792765},
      {669, 345.80232401797548, 29.400225608609617, 0.740761675130029, 3, 0.34535875823348761,
       258.80093183577992, 247.97982159722596, 0.23518289046594876},
      {1000, 294.39047865147393, 31.979411708251543, 1.086110087180137, 2, 0.2155723215546459,
       830.32389325019903, 262.09366283845156, 0.14423274197915087},
      {1166, 294.47935512283198, 36.360235601599634, 1.1362018595773329, 2, 0.34261059085838497,
       587.48602628684603, 259.78800334082916, 0.094456914724871818},
      {2100, 348.28113450024586, 38.792294918780911, 0.68755139422186717, 0, 0.96123160351999104,
       915.06263493024744, 269.8435258618556, 0.20015997306427366},
  };
  DovoriEngine e(standardGeometry());
  for (const auto& want : expected) {
    SCOPED_TRACE(want.index);
    const auto& p = e.particles[static_cast<std::size_t>(want.index)];
    EXPECT_NEAR(p.x, want.x, kTolerance);
    EXPECT_NEAR(p.y, want.y, kTolerance);
    // A fresh grain sits on its own target, so no spring pulls at it yet.
    EXPECT_EQ(p.tx, p.x);
    EXPECT_EQ(p.ty, p.y);
    EXPECT_NEAR(p.size, want.size, kTolerance);
    EXPECT_EQ(p.shade, want.shade);
    EXPECT_NEAR(p.z, want.z, kTolerance);
    EXPECT_NEAR(p.seed, want.seed, kTolerance);
    EXPECT_NEAR(p.edgeX, want.edgeX, kTolerance);
    // The spawn height is notchH - 6, here 24 - 6 = 18, which lies inside the notch.
    EXPECT_EQ(p.edgeY, 18);
    EXPECT_NEAR(p.wDelay, want.wDelay, kTolerance);
    EXPECT_EQ(p.life, 0);
    EXPECT_EQ(p.isSheath, want.index < 670);
  }
  EXPECT_EQ(e.mode, DovoriEngine::Mode::hidden);
  EXPECT_EQ(e.design, DovoriDesign::grain);
  // A finished morph: the first step then uses the current design alone and does not blend from
  // fromDesign.
  EXPECT_EQ(e.morphT, 1);
}

struct Moved {
  int index;
  double x, y, vx, vy, alpha;
};

// design is what the cloud should show after two seconds. Thinking is still at the helix then,
// since ferro starts at 4.5 s.
struct ActivityGolden {
  DovoriActivity activity;
  DovoriDesign design;
  std::vector<Moved> particles;
};

// The bursts come every 12 frames, 0.2 s apart and so beyond the 0.13 s onset gap. Their mean
// level is about 0.36, and 1.7 times that is about 0.62, below the 0.8 peak, so listening and
// speaking keep getting ripples. Idle and thinking get none, which is why sheath grains 0, 239 and
// 669 have the same y in both: the level changes just their sideways noise.
TEST(DovoriEngineStep, GoldenValuesAfterTwoSecondsInEachActivity) {
  const ActivityGolden cases[] = {
      {DovoriActivity::idle,
       DovoriDesign::grain,
       {{0, 393.86512300678095, 29.499411278091536, -0.62017811592975247, -0.4309274262804258,
         0.80183018098585301},
        {239, 285.23685380720673, 27.596761555302248, -0.46633042280206977, -0.43339275383189652,
         0.68201524368254463},
        {669, 345.66387626082707, 29.963980161896821, 0.51067677034331571, -0.018973844419964653,
         0.55159709087572983},
        {1000, 293.36354114132661, 33.638700931486511, 0.90446073425874485, -0.076790302871849708,
         0.60778616077732295},
        {1166, 295.33410121651303, 38.972521758653272, 0.79491261373694688, 2.6049745301298839,
         0.67130529542919248},
        {2100, 348.4938762460261, 39.512386099758132, 0.3672949247338444, 0.059989291874687101,
         0.74612795505672702}}},
      {DovoriActivity::listening,
       DovoriDesign::grain,
       {{0, 393.6751571529872, 29.513777116184514, -0.50478914965042454, -0.43944404606933346,
         0.80183018098585301},
        {239, 278.83137734079708, 30.446800292490806, 0.31144943117467594, -0.68213759774242355,
         0.68201524368254463},
        {669, 325.85618013640953, 32.24650684229406, -0.095894834913801449,
         -0.0028976455107827077, 0.55159709087572983},
        {1000, 296.31716527446031, 33.358559630867944, 1.5804357335373858, -0.19675189769005827,
         0.60778616077732295},
        {1166, 298.76663991000214, 36.899451612263675, 0.27232439527586572, 2.1098798005453054,
         0.67130529542919248},
        {2100, 348.14170988175118, 36.974379667594768, 5.1052623590580941, -0.37342593217793807,
         0.74612795505672702}}},
      {DovoriActivity::thinking,
       DovoriDesign::helix,
       {{0, 393.64839742436868, 29.499411278091536, -0.39462277828257702, -0.4309274262804258,
         0.80183018098585301},
        {239, 285.41643991764028, 27.596761555302248, -0.3036934069933398, -0.43339275383189652,
         0.68201524368254463},
        {669, 345.71106579980352, 29.963980161896821, 0.35188261511723978, -0.018973844419964653,
         0.55159709087572983},
        {1000, 267.79488917213354, 40.139392464822343, -14.94452887141084, 34.38307396260425,
         0.94999999999999996},
        {1166, 186.96536415460068, 53.449472511877197, -17.547384894541235, 11.534814568229308,
         0.90000000000000002},
        {2100, 320.6750607330095, 39.650892934055491, -7.4622235795927185, 3.4465073277339218,
         0.70604337726719679}}},
      {DovoriActivity::speaking,
       DovoriDesign::grain,
       {{0, 394.50657955980699, 29.450880253812976, -0.54505770445396595, -0.43802525764097688,
         0.80183018098585301},
        {239, 300.95811672422343, 24.099028654299673, -1.5132901497842772, -0.31454458837365357,
         0.68201524368254463},
        {669, 354.19490297779464, 28.974889214054901, -0.2084661574973527, 0.088870612718960698,
         0.55159709087572983},
        {1000, 313.59995118214067, 34.93486697709951, 1.1529933905488567, 2.0964050825407456,
         0.60778616077732295},
        {1166, 312.86410968896143, 46.379647104556845, -1.6142536212130758, 5.8003036124865233,
         0.67130529542919248},
        {2100, 357.73492138295865, 43.07602747535617, 0.37556801875995388, 0.95999008630102733,
         0.74612795505672702}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.activity));
    DovoriEngine e(standardGeometry());
    // Built on its own rather than copied, so the construction has to repeat as well as the steps.
    DovoriEngine twin(standardGeometry());
    e.setPresented(true);
    twin.setPresented(true);
    for (int frame = 0; frame < 120; ++frame) {
      e.step(kFrame, c.activity, syllableAmp(frame));
      twin.step(kFrame, c.activity, syllableAmp(frame));
    }
    EXPECT_EQ(e.mode, DovoriEngine::Mode::awake);
    EXPECT_EQ(e.design, c.design);
    for (const auto& want : c.particles) {
      SCOPED_TRACE(want.index);
      const auto& p = e.particles[static_cast<std::size_t>(want.index)];
      EXPECT_NEAR(p.x, want.x, kTolerance);
      EXPECT_NEAR(p.y, want.y, kTolerance);
      EXPECT_NEAR(p.vx, want.vx, kTolerance);
      EXPECT_NEAR(p.vy, want.vy, kTolerance);
      EXPECT_NEAR(p.alpha, want.alpha, kTolerance);
    }
    // Two engines built and driven alike agree exactly, grain for grain.
    EXPECT_TRUE(sameParticles(e, twin));
  }
}

TEST(DovoriEngineLayout, TwoEnginesWithOneGeometryAreIdentical) {
  DovoriEngine a(standardGeometry());
  DovoriEngine b(standardGeometry());
  EXPECT_TRUE(sameParticles(a, b));
  ASSERT_EQ(a.ferroHairs.size(), b.ferroHairs.size());
  for (std::size_t h = 0; h < a.ferroHairs.size(); ++h) {
    // Compares raw bytes, which is stricter than ==: 0 and -0 differ, and padding inside
    // FerroHair, if a new field brought some, would count too.
    EXPECT_EQ(std::memcmp(&a.ferroHairs[h], &b.ferroHairs[h], sizeof(FerroHair)), 0);
  }
  for (std::size_t i = 0; i < a.particles.size(); ++i) {
    // ASSERT rather than EXPECT, so the first differing grain ends the test instead of printing a
    // message for each of the 2200.
    ASSERT_EQ(a.helixRoles[i].s0, b.helixRoles[i].s0);
    ASSERT_EQ(a.ferroRoles[i].hair, b.ferroRoles[i].hair);
    ASSERT_EQ(a.ferroRoles[i].f, b.ferroRoles[i].f);
    ASSERT_EQ(a.grainRoles[i].hx, b.grainRoles[i].hx);
  }
}

// The ranges must not depend on the notch, so a narrow, a tall and a wide flat one are tried.
// Sheath is 0-669, beads 670-1165, rungs 1166-1189 and dust 1190-2199, of which 2080 and up are
// wisps in the grain design. Lending relies on the dust range.
TEST(DovoriEngineLayout, StructuresKeepTheirIndexRanges) {
  for (DovoriGeometry g : {standardGeometry(), DovoriGeometry{258, 200, 32, 180, 20},
                           DovoriGeometry{258, 400, 10, 180, 20}}) {
    DovoriEngine e(g);
    for (int i = 0; i < DovoriEngine::kPoolSize; ++i) {
      auto idx = static_cast<std::size_t>(i);
      auto kind = e.helixRoles[idx].kind;
      if (i >= 670 && i < 1166) ASSERT_EQ(kind, HelixRole::Kind::bead) << i;
      if (i >= 1166 && i < 1190) ASSERT_EQ(kind, HelixRole::Kind::rung) << i;
      if (i >= 1190) {
        ASSERT_EQ(kind, HelixRole::Kind::dust) << i;
        ASSERT_EQ(e.ferroRoles[idx].kind, FerroRole::Kind::dust) << i;
        // A third of the ferro dust is invisible in that design, but still has a home.
        ASSERT_EQ(e.ferroAlpha[idx] == 0, i % 3 == 0) << i;
        // Ferro dust shares its home column with the grain design, so a morph between the two does
        // not scatter it sideways.
        ASSERT_EQ(e.ferroRoles[idx].hx, e.grainRoles[idx].hx);
      }
      ASSERT_EQ(e.particles[idx].isSheath, i < 670);
      ASSERT_EQ(e.grainRoles[idx].isWisp, i >= 2080);
    }
  }
}

TEST(DovoriEngineLayout, FerroHairsFollowTheNotch) {
  auto sideHairs = [](const DovoriEngine& e) {
    return std::count_if(e.ferroHairs.begin(), e.ferroHairs.end(), [&](const FerroHair& h) {
      // Counts hairs rooted above the bottom edge. The 1e-9 keeps a hair rooted at notchH - 1 from
      // being counted through rounding.
      return h.ay < e.geo.notchH - 1 - 1e-9;
    });
  };
  // A low notch (height - 3 <= 8) has no side hairs; corner and outer hairs remain.
  DovoriEngine low({258, 150, 11, 180, 20});
  EXPECT_EQ(sideHairs(low), 0);
  EXPECT_GT(low.ferroHairs.size(), 8u);
  DovoriEngine tall({258, 150, 32, 180, 20});
  EXPECT_GT(sideHairs(tall), 0);

  // A wide notch needs more than 520 segments: 670-1189 are all hair then, and the last hairs
  // stay in the list without grains.
  DovoriEngine wide({258, 400, 32, 180, 20});
  int lastHair = 0;
  for (int i = 670; i < 1190; ++i) {
    const auto& role = wide.ferroRoles[static_cast<std::size_t>(i)];
    ASSERT_EQ(role.kind, FerroRole::Kind::hair) << i;
    // Ends up as the hair that owns grain 1189, the last one a hair can use.
    lastHair = role.hair;
  }
  EXPECT_LT(lastHair + 1, static_cast<int>(wide.ferroHairs.size()));
}

TEST(DovoriEngineStep, ZeroAndLongFramesAreClamped) {
  DovoriEngine e(standardGeometry());
  e.setPresented(true);
  runFrames(e, 10, DovoriActivity::idle);
  DovoriEngine before = e;
  // A zero step returns before anything is stored, so even the new activity and the loud level
  // passed here are dropped.
  e.step(0, DovoriActivity::speaking, 1);
  EXPECT_TRUE(sameParticles(e, before));
  EXPECT_EQ(e.activity, DovoriActivity::idle);
  EXPECT_EQ(e.t, before.t);
  EXPECT_EQ(e.amp, before.amp);

  // Four times the cap: just 0.05 s of the 0.2 s reach the clock and the mode timer.
  e.step(0.2, DovoriActivity::idle, 0);
  EXPECT_NEAR(e.t, before.t + 0.05, 1e-12);
  EXPECT_NEAR(e.modeT, before.modeT + 0.05, 1e-12);
}

TEST(DovoriEngineStep, ThinkingCyclesDesignsAndIdleMorphsBack) {
  DovoriEngine e(standardGeometry());
  wakeFully(e);
  std::vector<DovoriDesign> seen;
  for (int frame = 0; frame < 600; ++frame) {  // 10 s
    e.step(kFrame, DovoriActivity::thinking, 0);
    // Records changes rather than frames, so a design that flickered at a switch would add entries
    // and break the expected list of three.
    if (seen.empty() || seen.back() != e.design) seen.push_back(e.design);
    double clock = (frame + 1) * kFrame;
    // A sum of sixtieths rarely hits a whole number exactly, hence the small window; it matches
    // frame 119 for 2 s and frame 359 for 6 s.
    if (std::abs(clock - 2) < 1e-9) EXPECT_EQ(e.design, DovoriDesign::helix);
    if (std::abs(clock - 6) < 1e-9) EXPECT_EQ(e.design, DovoriDesign::ferro);
  }
  EXPECT_EQ(seen, (std::vector<DovoriDesign>{DovoriDesign::helix, DovoriDesign::ferro,
                                               DovoriDesign::helix}));

  e.step(kFrame, DovoriActivity::idle, 0);
  EXPECT_EQ(e.design, DovoriDesign::grain);
  EXPECT_EQ(e.fromDesign, DovoriDesign::helix);
  // The clock starts over, so the next spell of thinking opens with the helix again.
  EXPECT_EQ(e.thinkClock, 0);
  // Together with the step above this makes 65 frames, and five more make 70, so the morph has to
  // end between 1.083 s and 1.167 s. morphT is capped, which allows the exact comparison with 1
  // afterwards.
  runFrames(e, 64, DovoriActivity::idle);  // 1.083 s in all
  EXPECT_LT(e.morphT, 1);
  runFrames(e, 5, DovoriActivity::idle);  // 1.167 s
  EXPECT_EQ(e.morphT, 1);
}

TEST(DovoriEngineStep, VoiceOnsetsKeepTheirGapAndStopOnASteadyVoice) {
  for (auto activity : {DovoriActivity::speaking, DovoriActivity::listening}) {
    DovoriEngine e(standardGeometry());
    wakeFully(e);
    std::vector<double> onsets;
    for (int frame = 0; frame < 300; ++frame) {
      // A step lowers this by dt, and just an onset sets it back to 0.13, so a rise from one frame
      // to the next marks an onset.
      double before = e.onsetRefractory;
      e.step(kFrame, activity, 0.8);
      if (e.onsetRefractory > before) onsets.push_back(e.t);
      if (e.onsetRefractory > before) {
        // step updates the average before it tests for an onset, so the value read here is the
        // very one the level was compared with.
        EXPECT_GT(0.8, std::max(1.7 * e.ampAvg, 0.1));
      }
    }
    // The average climbs towards 0.8 and stops further onsets once it passes 0.8 / 1.7, about
    // 0.47, after roughly 1.1 s. With onsets 8 frames apart there is room for well over three.
    ASSERT_GE(onsets.size(), 3u);
    for (std::size_t i = 1; i < onsets.size(); ++i) {
      EXPECT_GE(onsets[i] - onsets[i - 1], 0.13 - 1e-9);
    }
    // Once the running average has risen, a steady voice has no more syllables.
    EXPECT_GE(1.7 * e.ampAvg, 0.8);
    EXPECT_LT(onsets.back(), e.t - 1);
    // A ripple lives at most 0.62 s, so a last second without onsets leaves none behind.
    EXPECT_TRUE(e.ripples.empty());
  }
  // Idle and thinking never fire.
  DovoriEngine quiet(standardGeometry());
  wakeFully(quiet);
  // The level 0.9 would pass the onset threshold at first; it is the activity that holds the
  // syllables back.
  runFrames(quiet, 60, DovoriActivity::thinking, 0.9);
  EXPECT_TRUE(quiet.waves.empty());
  EXPECT_TRUE(quiet.ripples.empty());
}

// A cloud that only breathes is calm: once awake and settled, idle or listening to a steady
// level. Whatever stirs it is not: a new activity until its mood settles, a voice that changes,
// ripples and waves, the pointer, a press, a grain flung home, thinking's designs and morphs.
TEST(DovoriEngineStep, CalmOnlyWhileTheCloudOnlyBreathes) {
  DovoriEngine e(standardGeometry());
  e.setPresented(true);
  EXPECT_FALSE(e.isCalm()) << "hidden";
  runFrames(e, 10, DovoriActivity::idle);
  EXPECT_FALSE(e.isCalm()) << "waking";
  // Steps until the first calm frame and gives up after five seconds. It leaves the engine in that
  // state, so each check below starts from a calm cloud.
  auto settles = [&](DovoriActivity activity, double amp) {
    for (int i = 0; i < 60 * 5; ++i) {
      e.step(kFrame, activity, amp);
      if (e.isCalm()) return true;
    }
    return false;
  };
  ASSERT_TRUE(settles(DovoriActivity::idle, 0)) << "top speed " << e.topSpeed << ", gap " << e.topGap;
  // Calm means slow: every grain drifts under a point a frame, near its target.
  for (int i = 0; i < 60 * 10; ++i) {
    e.step(kFrame, DovoriActivity::idle, 0);
    ASSERT_TRUE(e.isCalm()) << "frame " << i << ", top speed " << e.topSpeed << ", gap " << e.topGap;
  }

  e.step(kFrame, DovoriActivity::listening, 0);
  EXPECT_FALSE(e.isCalm()) << "the mood moves to listening";
  // 0.126 lies above the onset floor of 0.1, so it can raise ripples until the average passes
  // 0.126 / 1.7, about 0.074. Settling therefore includes waiting for those to die out.
  ASSERT_TRUE(settles(DovoriActivity::listening, 0.126)) << "a steady level, as a silent live conversation shows";
  for (int i = 0; i < 60 * 10; ++i) {
    e.step(kFrame, DovoriActivity::listening, 0.126);
    ASSERT_TRUE(e.isCalm()) << "frame " << i << ", top speed " << e.topSpeed << ", gap " << e.topGap;
  }

  // By now the average is near 0.13, so the threshold is about 0.23 and 0.8 clears it at once.
  e.step(kFrame, DovoriActivity::listening, 0.8);
  EXPECT_FALSE(e.isCalm()) << "a syllable";
  ASSERT_TRUE(settles(DovoriActivity::listening, 0.126));

  // The middle of the cloud, 16 points below the notch, so there are grains close enough for the
  // pointer to catch.
  e.hover = Point{258, 40};
  e.step(kFrame, DovoriActivity::listening, 0.126);
  EXPECT_FALSE(e.isCalm()) << "the pointer";
  // Caught grains are let go with a kick, so the cloud needs a while to slow down again before it
  // counts as calm.
  e.hover.reset();
  ASSERT_TRUE(settles(DovoriActivity::listening, 0.126));

  e.pressed = true;
  e.step(kFrame, DovoriActivity::listening, 0.126);
  EXPECT_FALSE(e.isCalm()) << "a press";
  e.pressed = false;
  // The press leaves a trace of its own too: tight is about 0.21 after the pressed frame and still
  // 0.19 after the next, far above the 0.002 that calm allows.
  e.releasePulse();
  e.step(kFrame, DovoriActivity::listening, 0.126);
  EXPECT_FALSE(e.isCalm()) << "the release ripple";
  ASSERT_TRUE(settles(DovoriActivity::listening, 0.126));

  const auto lent = e.lendGrains(20);
  std::vector<int> indices;
  for (const auto& g : lent) indices.push_back(g.index);
  // Returned grains start again at the notch, far from their targets, which raises the top gap and
  // speed.
  e.returnGrains(indices);
  e.step(kFrame, DovoriActivity::listening, 0.126);
  EXPECT_FALSE(e.isCalm()) << "grains flying home";
  ASSERT_TRUE(settles(DovoriActivity::listening, 0.126));

  // Twelve seconds cover helix, ferro and helix again with the morphs between them, so the settled
  // stretches of each design are checked as well.
  for (int i = 0; i < 60 * 12; ++i) {
    e.step(kFrame, DovoriActivity::thinking, 0);
    ASSERT_FALSE(e.isCalm()) << "thinking, frame " << i;
  }
  e.step(kFrame, DovoriActivity::idle, 0);
  EXPECT_FALSE(e.isCalm()) << "morphing back to the grain design";
  ASSERT_TRUE(settles(DovoriActivity::idle, 0));

  e.setPresented(false);
  e.step(kFrame, DovoriActivity::idle, 0);
  EXPECT_FALSE(e.isCalm()) << "dismissing";
}

TEST(DovoriEngineStep, PresentationStates) {
  DovoriEngine e(standardGeometry());
  e.setPresented(false);  // already hidden: nothing
  EXPECT_EQ(e.mode, DovoriEngine::Mode::hidden);
  // The early return comes before the departure delays are dealt out, so the fresh value 0 is
  // still there.
  EXPECT_EQ(e.particles[700].dDelay, 0);

  e.setPresented(true);
  // A tenth of a second, so the wake is under way but far from finished when it is asked for
  // again.
  runFrames(e, 6, DovoriActivity::idle);
  double modeT = e.modeT;
  e.setPresented(true);  // does not restart the wake
  EXPECT_EQ(e.mode, DovoriEngine::Mode::waking);
  EXPECT_EQ(e.modeT, modeT);
  wakeFully(e);

  e.setPresented(false);
  EXPECT_EQ(e.mode, DovoriEngine::Mode::dismissing);
  runFrames(e, 18, DovoriActivity::idle);  // 0.3 s of a 0.42 s retreat
  std::vector<double> partial;
  for (const auto& p : e.particles) partial.push_back(p.life);
  EXPECT_TRUE(std::any_of(partial.begin(), partial.end(), [](double l) { return l > 0 && l < 1; }));

  // Presenting again mid-dismissal continues from each grain's partial life.
  e.setPresented(true);
  EXPECT_EQ(e.mode, DovoriEngine::Mode::waking);
  EXPECT_EQ(e.modeT, 0);
  for (std::size_t i = 0; i < partial.size(); ++i) ASSERT_EQ(e.particles[i].life, partial[i]);
  e.step(kFrame, DovoriActivity::idle, 0);
  for (std::size_t i = 0; i < partial.size(); ++i) {
    const auto& p = e.particles[i];
    // modeT restarted at 0 and one step makes it kFrame, so just the grains with a shorter delay
    // have begun to grow. They gain one frame's share of the 0.66 s wake, capped at 1.
    if (p.wDelay < kFrame) {
      ASSERT_NEAR(p.life, std::min(partial[i] + kFrame / 0.66, 1.0), 1e-12);
    } else {
      ASSERT_EQ(p.life, partial[i]);
    }
  }

  // A full retreat hides the cloud, which then stands still.
  e.setPresented(false);
  // One second is enough for the slowest grain: a delay of at most 0.05 + 0.3 s plus the 0.42 s
  // retreat makes 0.77 s.
  runFrames(e, 60, DovoriActivity::idle);
  EXPECT_EQ(e.mode, DovoriEngine::Mode::hidden);
  // The engine's clock and moods go on while hidden; what has to stand still is the grains, which
  // is what sameParticles compares.
  DovoriEngine still = e;
  runFrames(e, 10, DovoriActivity::idle);
  EXPECT_TRUE(sameParticles(e, still));
}

TEST(DovoriEngineLending, LendsTheFarthestAwakeDustAndTakesItBack) {
  DovoriEngine hidden(standardGeometry());
  EXPECT_TRUE(hidden.lendGrains(50).empty());

  DovoriEngine e(standardGeometry());
  wakeFully(e);
  auto lent = e.lendGrains(50);
  ASSERT_EQ(lent.size(), 50u);
  double nearestLent = 1e9;
  for (std::size_t i = 0; i < lent.size(); ++i) {
    ASSERT_GE(lent[i].index, 1190);
    const auto& p = e.particles[static_cast<std::size_t>(lent[i].index)];
    EXPECT_TRUE(p.lent);
    EXPECT_EQ(lent[i].x, p.x);
    EXPECT_EQ(lent[i].size, p.size);
    EXPECT_EQ(lent[i].shade, p.shade);
    double d = std::abs(p.x - e.geo.cx);
    // The loan is ordered from the outside in, so each grain is no farther from the centre than
    // the one before it.
    if (i > 0) EXPECT_LE(d, std::abs(lent[i - 1].x - e.geo.cx));
    nearestLent = std::min(nearestLent, d);
  }
  // The other half of the rule: no dust grain left behind may lie farther out than the nearest one
  // lent.
  for (int i = 1190; i < DovoriEngine::kPoolSize; ++i) {
    const auto& p = e.particles[static_cast<std::size_t>(i)];
    if (!p.lent) ASSERT_LE(std::abs(p.x - e.geo.cx), nearestLent) << i;
  }
  // Lent grains are left alone by the step and not drawn.
  auto held = e.particles[static_cast<std::size_t>(lent[0].index)];
  runFrames(e, 5, DovoriActivity::idle);
  EXPECT_EQ(e.particles[static_cast<std::size_t>(lent[0].index)].x, held.x);
  DovoriFrame frame;
  collectDovoriFrame(e, 1, frame);
  std::size_t drawn = 0;
  for (const auto& b : frame.buckets) drawn += b.size();
  EXPECT_LE(drawn, static_cast<std::size_t>(DovoriEngine::kPoolSize - 50));

  // A second loan never hands out a grain twice.
  auto more = e.lendGrains(2000);
  // Dust is 2200 - 1190 = 1010 grains and 50 are already out, so a request for 2000 gets the 960
  // that remain.
  EXPECT_EQ(more.size(), 1010u - 50u);

  // Indices outside the pool are ignored; the others come home to the spawn area.
  int back = lent[0].index;
  // -1 and 2200 lie just outside the valid range of 0 to 2199.
  e.returnGrains({-1, back, 2200});
  const auto& p = e.particles[static_cast<std::size_t>(back)];
  EXPECT_FALSE(p.lent);
  // The landing spot comes from the fraction of the seed and so needs no random draw. A seed of
  // 915.0626, as grain 2100 has, gives 258 + 13 * (2 * 0.0626 - 1), about 246.63.
  EXPECT_NEAR(p.x, e.geo.cx + 13 * (2 * (p.seed - std::floor(p.seed)) - 1), 1e-12);
  EXPECT_EQ(p.y, e.geo.notchH - 6);
  EXPECT_EQ(p.vx, 0);
  EXPECT_EQ(p.vy, 0);
}

TEST(DovoriEngineLending, ALentGrainStaysOutOfTheCloudAcrossANewLayout) {
  DovoriEngine e(standardGeometry());
  wakeFully(e);
  auto lent = e.lendGrains(20);
  ASSERT_EQ(lent.size(), 20u);
  DovoriGeometry wider{258, 200, 32, 180, 20};
  // The new layout places the pool afresh, so the lent marks have to be carried over, or these
  // grains would appear in the cloud while still on loan.
  e.updateGeometry(wider);
  EXPECT_EQ(e.mode, DovoriEngine::Mode::awake);
  for (const auto& g : lent) ASSERT_TRUE(e.particles[static_cast<std::size_t>(g.index)].lent);
  // Still lent after frames: not moved, not drawn, not lent again.
  runFrames(e, 10, DovoriActivity::idle);
  // Asks for more than the pool can give, so every grain still free is offered and a lost mark
  // would show.
  for (const auto& g : e.lendGrains(2000)) {
    ASSERT_TRUE(std::none_of(lent.begin(), lent.end(), [&](const auto& l) { return l.index == g.index; }));
  }
  e.returnGrains({lent[0].index});
  const auto& p = e.particles[static_cast<std::size_t>(lent[0].index)];
  EXPECT_FALSE(p.lent);
  // The grain comes home to the new notch: within 13 points of the centre, and at 26 rather than
  // the old 18.
  EXPECT_NEAR(p.x, 258, 13);
  EXPECT_EQ(p.y, 32 - 6);
}

TEST(DovoriEngineLayout, UpdateGeometry) {
  DovoriEngine e(standardGeometry());
  e.setPresented(true);
  runFrames(e, 10, DovoriActivity::idle);
  DovoriEngine before = e;
  e.updateGeometry(standardGeometry());  // equal: nothing changes, not even life
  EXPECT_TRUE(sameParticles(e, before));
  EXPECT_EQ(e.mode, DovoriEngine::Mode::waking);

  DovoriGeometry other{258, 200, 32, 180, 20};
  e.updateGeometry(other);
  // A new shape during the wake finishes it at once: the grains stand at full life in the new
  // layout instead of growing out of the notch again.
  EXPECT_EQ(e.mode, DovoriEngine::Mode::awake);
  DovoriEngine fresh(other);
  for (std::size_t i = 0; i < e.particles.size(); ++i) {
    ASSERT_EQ(e.particles[i].life, 1);
    ASSERT_EQ(e.particles[i].x, fresh.particles[i].x);
    ASSERT_EQ(e.particles[i].vx, 0);
  }

  // A hidden engine takes the new layout but stays hidden with life 0, so it can still wake later.
  DovoriEngine hidden(standardGeometry());
  hidden.updateGeometry(other);
  EXPECT_EQ(hidden.mode, DovoriEngine::Mode::hidden);
  EXPECT_EQ(hidden.particles[900].life, 0);
}

TEST(DovoriEngineTargets, IdleDustBreathesOnlyByTheBreathingFactor) {
  DovoriEngine e(standardGeometry());
  for (double t : {0.0, 1.3, 7.7, 40.0}) {
    // Breathing depends on the clock alone, so setting the time is enough and no frames are
    // needed.
    e.t = t;
    double b = e.breathing();
    EXPECT_LE(std::abs(b - 1), 0.026);
  }
}

TEST(DovoriEngineTargets, AWrappingBeadJumpsAndRungsNever) {
  DovoriEngine e(standardGeometry());
  const std::size_t bead = 700;  // strand 0: direction +1, speed 0.05
  ASSERT_EQ(e.helixRoles[bead].kind, HelixRole::Kind::bead);
  ASSERT_EQ(e.helixRoles[bead].strand, 0);
  double s0 = e.helixRoles[bead].s0;
  // Solves s0 + 0.05 * t = 1.001, which wraps to 0.001.
  e.t = (1.001 - s0) / 0.05;  // s = 0.001 with idle flow 1
  // The bead seems to have been just before the end, so the change is 0.998, well over the 0.5
  // that marks a wrap. The velocities set next are not zero, so that clearing them can be seen.
  e.helixPrevS[bead] = 0.999;
  e.particles[bead].vx = 40;
  e.particles[bead].vy = -12;
  std::vector<DovoriTarget> out(DovoriEngine::kPoolSize);
  e.helixTargets(out);
  EXPECT_NEAR(e.helixPrevS[bead], 0.001, 1e-9);
  // Exact equality holds because the bead and its target are given the same computed numbers.
  EXPECT_EQ(e.particles[bead].x, out[bead].x);
  EXPECT_EQ(e.particles[bead].y, out[bead].y);
  EXPECT_EQ(e.particles[bead].vx, 0);
  EXPECT_EQ(e.particles[bead].vy, 0);
  // At the very end of its strand a bead fades to a quarter.
  EXPECT_NEAR(out[bead].alpha, 0.25 * e.helixAlpha[bead], 0.05);

  // A small step along the strand does not jump.
  e.particles[bead].vx = 5;
  // Moves the bead by 0.05 * 0.1 = 0.005, far below the limit for a wrap.
  e.t += 0.1;
  e.helixTargets(out);
  EXPECT_EQ(e.particles[bead].vx, 5);
  // Rungs do not travel, so no earlier position is stored for them and the NaN stays.
  for (std::size_t rung = 1166; rung < 1190; ++rung) EXPECT_TRUE(std::isnan(e.helixPrevS[rung]));
}

TEST(DovoriEngineTargets, HairsLeanTowardANearbyPointer) {
  DovoriEngine e(standardGeometry());
  e.ferro.sway = 0;  // no wiggle, so a tip lies on its hair's line
  e.t = 3;
  // The tip of the first hair.
  std::size_t tip = 670;
  while (!e.ferroRoles[tip].isTip) ++tip;
  // With sway at 0 the hair keeps its base angle, and the clock stays at 3 for all the calls, so
  // the pointer is the one thing that changes between plain and leaning.
  const FerroHair hair = e.ferroHairs[static_cast<std::size_t>(e.ferroRoles[tip].hair)];
  std::vector<DovoriTarget> plain(DovoriEngine::kPoolSize), leaning(DovoriEngine::kPoolSize);
  e.ferroTargets(plain);

  e.hover = Point{hair.ax + 85, hair.ay};  // 85 points away: untouched
  e.ferroTargets(leaning);
  EXPECT_EQ(leaning[tip].x, plain[tip].x);
  EXPECT_EQ(leaning[tip].y, plain[tip].y);

  double towards = 0.3;  // a direction 42.5 points away
  // Half of the 85 point reach, so k is 0.5, which gives the factor 0.5 * 0.85 on the angle and 1
  // + 0.5 * 0.5 = 1.25 on the length checked below.
  e.hover = Point{hair.ax + 42.5 * std::cos(towards), hair.ay + 42.5 * std::sin(towards)};
  e.ferroTargets(leaning);
  auto angle = [&](const DovoriTarget& t) { return std::atan2(t.y - hair.ay, t.x - hair.ax); };
  auto length = [&](const DovoriTarget& t) { return std::hypot(t.x - hair.ax, t.y - hair.ay); };
  double rest = angle(plain[tip]);
  EXPECT_NEAR(angle(leaning[tip]) - rest, 0.5 * 0.85 * (towards - rest), 1e-9);
  EXPECT_NEAR(length(leaning[tip]) / length(plain[tip]), 1.25, 1e-9);
}

TEST(DovoriFrame, GathersVisibleGrainsIntoShadeAndOpacityBuckets) {
  DovoriEngine e(standardGeometry());
  DovoriFrame frame;
  collectDovoriFrame(e, 1, frame);
  EXPECT_TRUE(frame.empty());  // hidden

  wakeFully(e);
  collectDovoriFrame(e, 1, frame);
  std::size_t drawn = 0;
  for (int b = 0; b < DovoriFrame::kBuckets; ++b) drawn += frame.buckets[static_cast<std::size_t>(b)].size();
  // A loose lower bound on the 2200 grains, because some may be too faint to be drawn.
  EXPECT_GT(drawn, 1500u);
  EXPECT_EQ(frame.colours, DovoriPalette::darkGrains);

  // An awake grain at opacity 0.5 sits in level 4 of its shade, drawn at its full radius.
  auto& p = e.particles[1500];
  // Set after waking and without another step, since a step would write the target's opacity and
  // size over these values.
  p.alpha = 0.5;
  p.pulse = 0;
  p.sizeM = 1;
  collectDovoriFrame(e, 0, frame);
  // Each shade has eight opacity levels, and 0.5 * 8 = 4 selects the fifth.
  const auto& bucket = frame.buckets[static_cast<std::size_t>(p.shade * 8 + 4)];
  EXPECT_TRUE(std::any_of(bucket.begin(), bucket.end(), [&](const DovoriDot& d) {
    return d.x == p.x && d.y == p.y && std::abs(d.r - p.size) < 1e-12;
  }));
  EXPECT_EQ(frame.colours, DovoriPalette::lightGrains);
  // A level is drawn at the middle of its range: level 4 covers 0.5 to 0.625, so its opacity is
  // 4.5 / 8 = 0.5625.
  EXPECT_DOUBLE_EQ(DovoriFrame::opacityOf(p.shade * 8 + 4), 0.5625);
}

}  // namespace
}  // namespace kestro
