// One simulation step per displayed frame: presence (waking out of the notch and retreating into
// it), the design cycle while thinking, the voice's syllables as ripples and waves, moods, the
// press, the pointer and the spring integration of every grain.

#include <algorithm>
#include <cmath>

#include "core/hud/dovori_engine.h"

namespace kestro {
namespace {

const double kLn50 = std::log(50.0);

template <class T>
void easeToward(T& value, const T& target, double kappa);

template <>
void easeToward(DustMood& m, const DustMood& to, double k) {
  m.spreadX += k * (to.spreadX - m.spreadX);
  m.spreadY += k * (to.spreadY - m.spreadY);
  m.churn += k * (to.churn - m.churn);
  m.dy += k * (to.dy - m.dy);
  m.pulseW += k * (to.pulseW - m.pulseW);
  m.pulseD += k * (to.pulseD - m.pulseD);
}

template <>
void easeToward(HelixMood& m, const HelixMood& to, double k) {
  m.span += k * (to.span - m.span);
  m.amp += k * (to.amp - m.amp);
  m.rot += k * (to.rot - m.rot);
  m.flow += k * (to.flow - m.flow);
  m.coil += k * (to.coil - m.coil);
  m.dy += k * (to.dy - m.dy);
  m.dustSX += k * (to.dustSX - m.dustSX);
  m.dustSY += k * (to.dustSY - m.dustSY);
  m.churn += k * (to.churn - m.churn);
  m.pulse += k * (to.pulse - m.pulse);
}

template <>
void easeToward(FerroMood& m, const FerroMood& to, double k) {
  m.len += k * (to.len - m.len);
  m.sway += k * (to.sway - m.sway);
  m.shimmer += k * (to.shimmer - m.shimmer);
  m.dustS += k * (to.dustS - m.dustS);
  m.pulse += k * (to.pulse - m.pulse);
}

}  // namespace

void DovoriEngine::setPresented(bool presented) {
  if (!presented) {
    if (mode == Mode::hidden || mode == Mode::dismissing) return;
    mode = Mode::dismissing;
    modeT = 0;
    // Outer grains leave first, the centre last.
    DovoriRand rng{99};
    for (auto& p : particles) {
      double r1 = rng.next();
      double r2 = rng.next();
      p.edgeX = geo.cx + 13 * (2 * r1 - 1);
      p.edgeY = geo.notchH - 6;
      p.dDelay =
          0.05 * r2 + 0.3 * (1 - std::clamp(std::abs(p.x - geo.cx) / geo.halfSpan, 0.0, 1.0));
    }
    return;
  }
  if (mode == Mode::waking || mode == Mode::awake) return;
  // Also while dismissing: every grain grows again from the life it has left.
  mode = Mode::waking;
  modeT = 0;
}

void DovoriEngine::emitSyllable() {
  const double s = amp;  // the smoothed level
  if (activity == DovoriActivity::speaking) {
    // Rings pushed outward from the centre, a wave from the middle to the ends.
    ripples.push_back({6, 150 + 80 * s, 26, 1, 82 + 130 * s, 0, 0.62, 0.46 + 0.5 * s});
    waves.push_back({0, 1.8, 0.6 + s});
  } else {
    // A ring drawn inward from radius 96, a wave from the ends to the middle.
    ripples.push_back({96, -(120 + 70 * s), 26, -1, 64 + 108 * s, 0, 0.62, 0.4 + 0.44 * s});
    waves.push_back({1, -1.8, 0.6 + s});
  }
}

void DovoriEngine::step(double dt, DovoriActivity newActivity, double rawAmp) {
  // Long frames slow the simulation down instead of making it jump.
  dt = std::min(dt, 0.05);
  if (!(dt > 0)) return;
  t += dt;
  activity = newActivity;

  // Design cycle: helix, then ferro after 4.5 s, helix again after 9 s, while thinking.
  if (activity != DovoriActivity::thinking) {
    thinkClock = 0;
    if (design != DovoriDesign::grain) {
      fromDesign = design;
      design = DovoriDesign::grain;
      morphT = 0;
    }
  } else {
    thinkClock += dt;
    auto wanted = static_cast<long long>(thinkClock / 4.5) % 2 == 1 ? DovoriDesign::ferro
                                                                     : DovoriDesign::helix;
    if (wanted != design) {
      fromDesign = design;
      design = wanted;
      morphT = 0;
    }
  }
  if (morphT < 1) morphT = std::min(morphT + dt / kMorphDuration, 1.0);

  // Voice.
  const double a = std::clamp(rawAmp, 0.0, 1.0);
  double tau = amp < a ? 0.02 : 0.11;
  amp += (a - amp) * (1 - std::exp(-dt / tau));
  if (amp < 0.001) amp = 0;
  ampAvg += std::min(0.8 * dt, 1.0) * (a - ampAvg);
  onsetRefractory -= dt;
  if ((activity == DovoriActivity::listening || activity == DovoriActivity::speaking) &&
      a > std::max(1.7 * ampAvg, 0.1) && onsetRefractory <= 0 && mode != Mode::hidden) {
    onsetRefractory = 0.13;
    emitSyllable();
  }

  // Moods.
  const double kappa = 1 - std::exp(-dt / 0.26);
  easeToward(dust, dovoriDustMood(activity), kappa);
  easeToward(helix, dovoriHelixMood(activity), kappa);
  easeToward(ferro, dovoriFerroMood(activity), kappa);

  // Waves halve every half second; ripples run their course.
  for (auto i = static_cast<std::ptrdiff_t>(waves.size()) - 1; i >= 0; --i) {
    auto& w = waves[static_cast<std::size_t>(i)];
    w.pos += dt * w.v;
    w.amp *= std::exp2(-2 * dt);
    if (w.pos < -0.15 || w.pos > 1.15 || w.amp < 0.05) waves.erase(waves.begin() + i);
  }
  for (auto i = static_cast<std::ptrdiff_t>(ripples.size()) - 1; i >= 0; --i) {
    auto& r = ripples[static_cast<std::size_t>(i)];
    r.age += dt;
    r.r += dt * r.v;
    if (r.age > r.life || r.r < 0) ripples.erase(ripples.begin() + i);
  }

  // Press tightening.
  double tightTarget = pressed ? 1 : 0;
  double tightTau = tightTarget > tight ? 0.07 : 0.16;
  tight += (tightTarget - tight) * (1 - std::exp(-dt / tightTau));

  // Presence.
  modeT += dt;
  if (mode == Mode::dismissing) {
    bool anyLife = false;
    for (auto& p : particles) {
      if (p.dDelay < modeT) p.life = std::max(p.life - dt / kDismissDuration, 0.0);
      anyLife = anyLife || p.life > 0;
    }
    if (!anyLife) mode = Mode::hidden;
  } else if (mode == Mode::waking) {
    bool allOut = true;
    for (auto& p : particles) {
      if (p.wDelay < modeT) p.life = std::min(p.life + dt / kWakeDuration, 1.0);
      allOut = allOut && p.life == 1;
    }
    if (allOut) mode = Mode::awake;
  }

  // A hidden cloud does not move.
  if (mode == Mode::hidden) return;
  blendTargets();
  stepCursor(dt);
  integrate(dt);
}

void DovoriEngine::blendTargets() {
  designTargets(design, targetsA);
  const bool morphing = morphT < 1;
  if (morphing) designTargets(fromDesign, targetsB);
  auto stiffness = [this](DovoriDesign d) -> const std::vector<double>& {
    switch (d) {
      case DovoriDesign::helix: return helixK;
      case DovoriDesign::ferro: return ferroK;
      case DovoriDesign::grain: break;
    }
    return grainK;
  };
  const auto& kTo = stiffness(design);
  const auto& kFrom = stiffness(fromDesign);
  for (std::size_t i = 0; i < particles.size(); ++i) {
    auto& p = particles[i];
    const DovoriTarget& to = targetsA[i];
    if (!morphing) {
      p.tx = to.x;
      p.ty = to.y;
      p.alpha = to.alpha;
      p.sizeM = to.sizeM;
      p.k = kTo[i];
      continue;
    }
    // Each grain morphs over 0.65 of the morph time, starting up to 0.35 of it late.
    const DovoriTarget& from = targetsB[i];
    double q = std::clamp((morphT - 0.35 * p.morphDelay) / 0.65, 0.0, 1.0);
    double s = q * q * (3 - 2 * q);
    p.tx = from.x + (to.x - from.x) * s;
    p.ty = from.y + (to.y - from.y) * s;
    p.alpha = from.alpha + (to.alpha - from.alpha) * s;
    p.sizeM = from.sizeM + (to.sizeM - from.sizeM) * s;
    p.k = kFrom[i] + s * (kTo[i] - kFrom[i]);
  }
}

bool DovoriEngine::isCalm() const {
  if (mode != Mode::awake || design != DovoriDesign::grain || morphT < 1) return false;
  if (!ripples.empty() || !waves.empty() || pressed || hover || tight > 0.002) return false;
  // A steady level moves nothing; a changing one swells the cloud.
  if (std::abs(amp - ampAvg) > kSteadyLevel) return false;
  const DustMood wanted = dovoriDustMood(activity);
  for (auto [now, target] : {std::pair{dust.spreadX, wanted.spreadX}, std::pair{dust.spreadY, wanted.spreadY},
                             std::pair{dust.churn, wanted.churn}, std::pair{dust.dy, wanted.dy},
                             std::pair{dust.pulseW, wanted.pulseW}, std::pair{dust.pulseD, wanted.pulseD}})
    if (std::abs(now - target) > 0.005) return false;
  return topSpeed < kCalmSpeed && topGap < kCalmGap;
}

void DovoriEngine::stepCursor(double dt) {
  for (auto& p : particles) {
    if (p.lent) continue;
    if (p.life <= 0) {
      p.sticky = 0;
      p.stuck = false;
      continue;
    }
    if (hover && !pressed && p.sticky <= 0) {
      double dx = p.x - hover->x;
      double dy = p.y - hover->y;
      if (dx * dx + dy * dy < 1497.6 && cursorRand.next() < 0.22) {
        p.sticky = 0.35 + 0.7 * cursorRand.next();
        p.stickA = std::atan2(dy, dx);
        p.stickR = 24 * (0.55 + 0.8 * cursorRand.next());
        bool negative = cursorRand.next() < 0.5;
        double magnitude = 1.6 + 2.4 * cursorRand.next();
        p.spin = negative ? -magnitude : magnitude;
      }
    }
    if (p.sticky <= 0) {
      p.stuck = false;
      continue;
    }
    p.sticky -= dt;
    if (!hover || pressed) p.sticky = 0;
    if (p.sticky > 0 && hover) {
      p.stickA += dt * p.spin;
      p.tx = hover->x + std::cos(p.stickA) * p.stickR;
      p.ty = hover->y + std::sin(p.stickA) * p.stickR;
      p.stuck = true;
    } else {
      // Released: one kick toward its target, not scaled by dt.
      p.vx += 3.2 * (p.tx - p.x);
      p.vy += 3.2 * (p.ty - p.y);
      p.stuck = false;
    }
  }
}

void DovoriEngine::integrate(double dt) {
  const double cx = geo.cx;
  const double cy = geo.notchH + 16;
  const double left = cx - geo.notchW / 2;
  const double right = cx + geo.notchW / 2;
  const double wallX = geo.halfSpan + 34;
  double fastest2 = 0;
  double farthest2 = 0;
  for (auto& p : particles) {
    if (p.lent) continue;
    if (p.life <= 0) {
      p.vx = p.vy = 0;
      continue;
    }
    double kStiff = p.stuck ? 55 : p.k;
    double kDamp = p.stuck ? 8 : p.damp;
    p.vx += dt * (p.tx - p.x) * kStiff;
    p.vy += dt * (p.ty - p.y) * kStiff;

    double dx = p.x - cx;
    double dy = p.y - cy;
    double d = std::sqrt(dx * dx + dy * dy) + 0.0001;
    double glow = 0;
    for (const auto& r : ripples) {
      // exp(-u^2) > 0.02 exactly when u^2 < ln 50: far grains skip the exponential.
      double u = (d - r.r) / r.w;
      if (!(u * u < kLn50)) continue;
      double g = std::exp(-u * u);
      if (g <= 0.02) continue;
      double fade = 1 - r.age / r.life;
      double force = fade * g * r.pow * r.dir;
      p.vx += dt * (dx / d) * force;
      p.vy += dt * (dy / d) * force;
      if (r.swell > 0) glow = std::max(glow, r.swell * g * fade);
    }
    p.pulse = glow;

    // Strays beyond the side wall are pulled back toward the centre.
    double e = std::abs(dx) - wallX;
    if (e > 0) p.vx -= 26 * dt * e * (dx < 0 ? -1 : 1);

    double damping = 1 / (1 + dt * kDamp);
    p.vx *= damping;
    p.vy *= damping;
    double speed = std::sqrt(p.vx * p.vx + p.vy * p.vy);
    if (speed > 900) {
      p.vx *= 900 / speed;
      p.vy *= 900 / speed;
    }
    p.x += dt * p.vx;
    p.y += dt * p.vy;
    fastest2 = std::max(fastest2, p.vx * p.vx + p.vy * p.vy);
    farthest2 = std::max(farthest2, (p.tx - p.x) * (p.tx - p.x) + (p.ty - p.y) * (p.ty - p.y));

    // Only the sheath bands beside the notch's flanks may rise into the notch's height; the rest
    // bounce softly off its bottom edge.
    if (p.y < geo.notchH) {
      bool inBand = (p.x >= left - geo.sheath && p.x <= left + 1) ||
                    (p.x >= right - 1 && p.x <= right + geo.sheath);
      if (!inBand) {
        p.y += (geo.notchH + 0.6 - p.y) * std::min(12 * dt, 1.0);
        p.vy = 0.3 * std::abs(p.vy);
      }
      if (p.y < 0.5) {
        p.y = 0.5;
        if (p.vy < 0) p.vy = -0.3 * p.vy;
      }
    }
  }
  topSpeed = std::sqrt(fastest2);
  topGap = std::sqrt(farthest2);
}

}  // namespace kestro
