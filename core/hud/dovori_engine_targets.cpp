// Where each design wants every grain this frame: the soft dust cloud, the flowing helix and the
// ferro hairs, plus the sheath that looks the same in all three.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/hud/dovori_engine.h"
#include "core/hud/dovori_noise.h"

namespace kestro {
namespace {

constexpr double kPi = std::numbers::pi;
using DovoriNoise::noise2;

}  // namespace

// Multiplies a spread measured from the notch, so the cloud swells and shrinks around a fixed
// point. The sines peak at 0.017 and 0.009, which keeps the factor within 0.974 to 1.026 at any
// time.
double DovoriEngine::breathing() const {
  return 1 + 0.017 * std::sin(0.85 * t) + 0.009 * std::sin(0.51 * t + 1.3);
}

// Takes its place and opacity from the grain design's tables whichever design asks, so a morph
// leaves the sheath where it is. The designs differ just in dustAmp, which widens the sideways
// noise and leaves y alone.
DovoriTarget DovoriEngine::sheathTarget(int i, double dustAmp) const {
  auto idx = static_cast<std::size_t>(i);
  const GrainRole& role = grainRoles[idx];
  const DovoriParticle& p = particles[idx];
  double nx = noise2(0.016 * role.hx + 0.11 * t, p.seed + 0.031 * role.hy);
  double ny = noise2(0.021 * role.hy - 0.14 * t, 1.7 * p.seed + 0.014 * role.hx);
  // Pressing pulls the side sheath toward the notch edges; the voice makes it shiver.
  double x = role.rootX + (role.hx - role.rootX) * (1 - 0.35 * tight) + (0.8 + 0.9 * dustAmp) * nx;
  double y = role.hy + 1.1 * ny;
  return {x, y, grainAlpha[idx], 1};
}

// Writes by index without resizing, so out must already hold kPoolSize entries; the same goes for
// the other two designs.
void DovoriEngine::grainTargets(std::vector<DovoriTarget>& out) {
  const double a = amp;
  const double cx = geo.cx;
  const double nh = geo.notchH;
  const double b = breathing();
  const double sx = (1 + a * dust.pulseW) * dust.spreadX * b * (1 - 0.2 * tight);
  const double c = (1 + 0.7 * a) * dust.churn;
  const double ys = (1 - 0.26 * tight) * dust.spreadY * b * (1 + a * dust.pulseD);
  for (int i = 0; i < kPoolSize; ++i) {
    auto idx = static_cast<std::size_t>(i);
    const DovoriParticle& p = particles[idx];
    if (p.isSheath) {
      out[idx] = sheathTarget(i, a);
      continue;
    }
    const GrainRole& role = grainRoles[idx];
    double x = 0, y = 0;
    // Wisps take neither the breathing factor nor the press. Their sway scale grows from 2.1 at wf
    // 0 to 9.1 at wf 1.
    if (role.isWisp) {
      // The tips of wisps sway most.
      double n = noise2(0.05 * role.rootX + 0.35 * t, 3 * role.wf + p.seed);
      x = cx + (role.rootX - cx) * dust.spreadX + 7 * (role.wf + 0.3) * n;
      y = nh + (role.hy - nh) * dust.spreadY * (1 + 0.6 * a * dust.pulseD);
    } else {
      double nx = noise2(0.016 * role.hx + 0.11 * c * t, 0.031 * role.hy + p.seed);
      double ny = noise2(0.021 * role.hy - 0.14 * c * t, 0.014 * role.hx + 1.7 * p.seed);
      // Depth z sets how far a grain wanders: the sideways noise is scaled by 4.5 at z 0 and by 12
      // at z 1.
      x = cx + sx * (role.hx - cx) + (4.5 + 7.5 * p.z) * nx;
      y = nh + ys * (role.hy - nh) + (3 + 5.5 * p.z) * ny + dust.dy * (0.4 + 0.8 * p.z);
    }
    out[idx] = {x, y, grainAlpha[idx], 1};
  }
}

// Besides filling out, this records each bead's strand position in helixPrevS and may move a
// wrapped bead itself, so call it once per frame at most.
void DovoriEngine::helixTargets(std::vector<DovoriTarget>& out) {
  const double a = amp;
  const double pulse = helix.pulse;
  const double cx = geo.cx;
  const double nh = geo.notchH;
  const double b = breathing();
  // The level reaches the sheath and the dust at a reduced strength; beads and rungs also answer
  // to the travelling waves.
  const double vp = 0.6 * a * pulse;
  const double dp = 1 + 0.12 * vp;
  const double dsx = dp * helix.dustSX * b;
  const double dsy = dp * helix.dustSY * b;
  const double waveA = (1 - 0.3 * tight) * helix.amp * (1 + 0.4 * a * pulse);
  const double y0 = nh + 18;
  const double c = helix.churn;
  const double spanX = 164 * helix.span * (1 - 0.18 * tight);
  for (int i = 0; i < kPoolSize; ++i) {
    auto idx = static_cast<std::size_t>(i);
    DovoriParticle& p = particles[idx];
    if (p.isSheath) {
      out[idx] = sheathTarget(i, vp);
      continue;
    }
    const HelixRole& role = helixRoles[idx];
    if (role.kind == HelixRole::Kind::dust) {
      double nx = noise2(0.016 * role.hx + 0.11 * c * t, 0.031 * role.hy + p.seed);
      double ny = noise2(0.021 * role.hy - 0.14 * c * t, 0.014 * role.hx + 1.7 * p.seed);
      double x = cx + (1 - 0.2 * tight) * dsx * (role.hx - cx) + (4.5 + 7.5 * p.z) * nx;
      double y = nh + (1 - 0.26 * tight) * dsy * (role.hy - nh) + (3 + 5.5 * p.z) * ny +
                 0.5 * helix.dy * (0.4 + 0.8 * p.z);
      out[idx] = {x, y, helixAlpha[idx], 1};
      continue;
    }
    const StrandShape& strand = kHelixStrands[role.strand];
    const bool isBead = role.kind == HelixRole::Kind::bead;
    double s = role.s0;
    if (isBead) {
      s = role.s0 + strand.direction * strand.speed * t * helix.flow;
      s = std::fmod(s, 1.0);
      // fmod keeps the sign of its argument, so strands that run backwards need the extra turn:
      // 0.2 - 0.5 = -0.3 becomes 0.7.
      if (s < 0) s += 1;
    }
    // tri is 0 in the middle and 1 at both ends, the same scale as a wave's pos, so one wave runs
    // through both halves at once.
    double tri = 2 * std::abs(s - 0.5);
    // Fades the outer 8% at each end: s = 0.04 gives tri 0.92 and e 0.5, while s from 0.08 to 0.92
    // gives 1.
    double e = std::clamp((1 - tri) / 0.16, 0.0, 1.0);
    double swell = 0;
    for (const auto& w : waves) swell += w.amp * std::exp(-std::pow((tri - w.pos) / 0.14, 2));
    double y = 0;
    // A rung keeps its s and spans two sines half a turn apart. These mirror each other about y0,
    // so rungF 0.5 stays on the midline before noise and dy are added.
    if (!isBead) {
      double phi = 2 * kPi * 2.1 * helix.coil * s;
      double rho = t * helix.rot;
      double envelope = 0.4 + 0.6 * e;
      double yTop = y0 + 9.5 * envelope * waveA * std::sin(rho + phi);
      double yBottom = y0 + 9.5 * envelope * waveA * std::sin(rho + phi + kPi);
      y = yTop + role.rungF * (yBottom - yTop);
    } else {
      y = y0 + role.offN +
          (1 + 0.9 * swell) * (0.4 + 0.6 * e) * waveA * strand.amplitude *
              std::sin(strand.phase + 2 * kPi * s * strand.turns * helix.coil +
                       strand.direction * t * helix.rot);
    }
    double x = cx + spanX * (2 * s - 1);
    double n = noise2(6 * s + p.seed, 0.5 * t);
    y = y + 1.4 * n + helix.dy;
    if (isBead) {
      // A bead that wrapped from one end to the other jumps there instead of flying across.
      double prev = helixPrevS[idx];
      // NaN means the bead has no earlier position to compare. A real step along the strand is
      // tiny, so a change above 0.5, such as 0.999 to 0.001, can be told apart as a wrap. This
      // must come after x and y are final, or the bead would land beside its target.
      if (!std::isnan(prev) && std::abs(prev - s) > 0.5) {
        p.x = x;
        p.y = y;
        p.vx = p.vy = 0;
      }
      helixPrevS[idx] = s;
    }
    double alpha = std::min(0.25 + 0.75 * e + 0.4 * swell, 1.0) * helixAlpha[idx];
    out[idx] = {x, y, alpha, (1 + 0.5 * swell) * helixSize[idx]};
  }
}

void DovoriEngine::ferroTargets(std::vector<DovoriTarget>& out) {
  const double a = amp;
  const double cx = geo.cx;
  const double nh = geo.notchH;
  // The first pass works out direction, length and swell once per hair; the second lets every
  // grain of that hair reuse them through role.hair.
  hairFrame_.resize(ferroHairs.size());
  for (std::size_t h = 0; h < ferroHairs.size(); ++h) {
    const FerroHair& hair = ferroHairs[h];
    double swell = 0;
    for (const auto& w : waves) swell += w.amp * std::exp(-std::pow((hair.u - w.pos) / 0.11, 2));
    double ang = hair.ang0 + 0.16 * ferro.sway * std::sin(hair.ph + 1.1 * t * ferro.shimmer) +
                 0.22 * ferro.sway * noise2(4 * hair.u + 0.4 * t, hair.ph);
    double len = hair.baseL * ferro.len * (1 + 1.5 * swell) * (1 - 0.5 * tight) *
                 (1 + 0.06 * std::sin(hair.ph + 0.8 * t));
    if (hover) {
      // Hairs near the pointer lean toward it and stretch.
      double dx = hover->x - hair.ax;
      double dy = hover->y - hair.ay;
      double dist = std::sqrt(dx * dx + dy * dy);
      if (dist < 85) {
        // Wrapped into half a turn either way, so the hair takes the shorter turn: from 3.0 to a
        // pointer at -3.0 the difference -6.0 becomes about 0.28.
        double delta = std::atan2(dy, dx) - ang;
        while (delta > kPi) delta -= 2 * kPi;
        while (delta < -kPi) delta += 2 * kPi;
        // The pull falls linearly to 0 at 85 points, so a hair does not snap as the pointer
        // crosses that edge. Halfway, at 42.5, k is 0.5: the hair turns by 0.425 of the difference
        // and grows by a quarter.
        double k = 1 - dist / 85;
        ang += 0.85 * k * delta;
        len *= 1 + 0.5 * k;
      }
    }
    hairFrame_[h] = {std::cos(ang), std::sin(ang), len, swell};
  }

  const double b = breathing();
  const double dsc = (1 - 0.2 * tight) * ferro.dustS * b;
  const double sheathAmp = 0.7 * a * ferro.pulse;
  for (int i = 0; i < kPoolSize; ++i) {
    auto idx = static_cast<std::size_t>(i);
    const DovoriParticle& p = particles[idx];
    if (p.isSheath) {
      out[idx] = sheathTarget(i, sheathAmp);
      continue;
    }
    const FerroRole& role = ferroRoles[idx];
    if (role.kind == FerroRole::Kind::hair) {
      const FerroHair& hair = ferroHairs[static_cast<std::size_t>(role.hair)];
      const HairFrame& hf = hairFrame_[static_cast<std::size_t>(role.hair)];
      // A sideways offset along the hair's normal. The factor f holds the root still, and the
      // phase shift of 2.6 f bends the hair instead of tilting it.
      double w = 1.3 * ferro.sway * role.f *
                 std::sin(hair.ph + 2.6 * role.f + 2.2 * t * ferro.shimmer);
      double x = hair.ax + role.f * hf.cos * hf.len - hf.sin * w;
      double y = hair.ay + role.f * hf.sin * hf.len + hf.cos * w;
      // A wave thickens the tip more than the root: swell 1 gives 1.25 at f 0 and 1.8 at f 1.
      out[idx] = {x, y, ferroAlpha[idx], ferroSize[idx] * (1 + hf.swell * (0.25 + 0.55 * role.f))};
      continue;
    }
    double nx = noise2(0.016 * role.hx + 0.11 * 0.9 * t, 0.031 * role.hy + p.seed);
    double ny = noise2(0.021 * role.hy - 0.14 * 0.9 * t, 0.014 * role.hx + 1.7 * p.seed);
    double x = cx + dsc * (role.hx - cx) + (4.5 + 7.5 * p.z) * nx;
    double y = nh + dsc * (role.hy - nh) + (3 + 5.5 * p.z) * ny;
    out[idx] = {x, y, ferroAlpha[idx], 1};
  }
}

// While morphing, blendTargets calls this for both designs and mixes them entry by entry, so each
// design has to write a target for every grain, invisible ones included.
void DovoriEngine::designTargets(DovoriDesign d, std::vector<DovoriTarget>& out) {
  switch (d) {
    case DovoriDesign::grain: grainTargets(out); break;
    case DovoriDesign::helix: helixTargets(out); break;
    case DovoriDesign::ferro: ferroTargets(out); break;
  }
}

}  // namespace kestro
