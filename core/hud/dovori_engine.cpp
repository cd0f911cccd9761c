// The engine's state and the layout of its pool: every grain's home, size, depth, shade and role
// in each design, all drawn from fixed seeds.

#include "core/hud/dovori_engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestro {
namespace {
constexpr double kPi = std::numbers::pi;
}  // namespace

// The values fill DustMood by position, so reordering its fields would change every mood without a
// compile error. The other two mood tables work the same way.
DustMood dovoriDustMood(DovoriActivity a) {
  switch (a) {
    case DovoriActivity::idle: return {1.0, 1.0, 1.0, 0.0, 0.14, 0.14};
    case DovoriActivity::listening: return {1.27, 0.8, 1.15, -1.5, 0.34, 0.1};
    case DovoriActivity::thinking: return {0.72, 0.7, 2.6, 1.0, 0.0, 0.0};
    case DovoriActivity::speaking: return {0.97, 1.13, 1.35, 2.5, 0.1, 0.4};
  }
  // Reached only for a value outside the four enumerators.
  return {};
}

HelixMood dovoriHelixMood(DovoriActivity a) {
  switch (a) {
    case DovoriActivity::idle: return {1.0, 1.0, 0.55, 1.0, 1.0, 0.0, 1.0, 1.0, 0.8, 0.35};
    case DovoriActivity::listening: return {1.2, 0.55, 0.5, 1.3, 1.0, -1.0, 1.22, 0.8, 0.9, 1.0};
    case DovoriActivity::thinking: return {0.64, 0.85, 2.7, 2.3, 1.7, 0.5, 0.72, 0.7, 1.8, 0.0};
    case DovoriActivity::speaking: return {1.0, 1.35, 0.85, 1.45, 1.0, 2.5, 0.95, 1.25, 1.0, 1.0};
  }
  return {};
}

FerroMood dovoriFerroMood(DovoriActivity a) {
  switch (a) {
    case DovoriActivity::idle: return {1.0, 1.0, 1.0, 1.0, 0.35};
    case DovoriActivity::listening: return {0.85, 1.2, 1.2, 1.18, 1.0};
    case DovoriActivity::thinking: return {0.62, 0.7, 2.6, 0.72, 0.0};
    case DovoriActivity::speaking: return {1.28, 1.1, 1.3, 1.0, 1.0};
  }
  return {};
}

// The per-grain vectors get their full size here because buildPool writes them by index and never
// resizes them. The hair list and hairFrame_ depend on the notch and are sized during the build.
DovoriEngine::DovoriEngine(const DovoriGeometry& geometry)
    : particles(kPoolSize),
      geo(geometry),
      grainRoles(kPoolSize),
      helixRoles(kPoolSize),
      ferroRoles(kPoolSize),
      grainK(kPoolSize, 8),
      helixK(kPoolSize, 8),
      ferroK(kPoolSize, 8),
      grainAlpha(kPoolSize, 1),
      helixAlpha(kPoolSize, 1),
      ferroAlpha(kPoolSize, 1),
      helixSize(kPoolSize, 1),
      ferroSize(kPoolSize, 1),
      dust(dovoriDustMood(DovoriActivity::idle)),
      helix(dovoriHelixMood(DovoriActivity::idle)),
      ferro(dovoriFerroMood(DovoriActivity::idle)),
      targetsA(kPoolSize),
      targetsB(kPoolSize),
      helixPrevS(kPoolSize, std::nan("")) {
  buildPool();
}

// buildPool replaces every particle with a new one, so anything that must survive a new geometry
// has to be carried across by hand, as the lent flags are. They can be restored by index because
// the index ranges do not depend on the geometry.
void DovoriEngine::updateGeometry(const DovoriGeometry& g) {
  if (g == geo) return;
  geo = g;
  // The swarm still holds its borrowed grains: they stay lent through the new layout, so the
  // cloud never draws a grain that is also flying on the overlay.
  std::vector<char> lent(kPoolSize);
  for (int i = 0; i < kPoolSize; ++i) lent[static_cast<std::size_t>(i)] = particles[static_cast<std::size_t>(i)].lent;
  buildPool();
  for (int i = 0; i < kPoolSize; ++i) particles[static_cast<std::size_t>(i)].lent = lent[static_cast<std::size_t>(i)] != 0;
  // A cloud that was still waking skips the rest of its wake. In the other modes the mode stays
  // and the grains keep the life a new particle starts with.
  if (mode == Mode::waking || mode == Mode::awake) {
    for (auto& p : particles) p.life = 1;
    mode = Mode::awake;
  }
}

// The order of the draws fixes the layout: one generator runs through sheath, body, wisps, helix
// and ferro, so a draw added or removed anywhere shifts every grain that follows.
void DovoriEngine::buildPool() {
  const double cx = geo.cx;
  const double hw = geo.notchW / 2;
  const double left = cx - hw;
  const double right = cx + hw;
  const double nh = geo.notchH;
  DovoriRand rng{20260817};

  // A rebuild must start from blank roles. The number of hair segments varies with the notch, and
  // a segment left from a larger layout could name a hair that is no longer in ferroHairs.
  std::fill(grainRoles.begin(), grainRoles.end(), GrainRole{});
  std::fill(helixRoles.begin(), helixRoles.end(), HelixRole{});
  std::fill(ferroRoles.begin(), ferroRoles.end(), FerroRole{});
  std::fill(helixSize.begin(), helixSize.end(), 1.0);
  std::fill(ferroSize.begin(), ferroSize.end(), 1.0);

  // 1. The sheath around the notch: the same in every design.
  for (int i = 0; i < kSheathEnd; ++i) {
    double x = 0, y = 0, rootX = 0;
    if (i < 240) {
      double u = 2 * rng.next() - 1;
      // Spreads the middle outward: a draw of 0.3 gives u = -0.4, stretched to -0.54, while a draw
      // of 0.1 gives -0.8 and stays.
      if (std::abs(u) < 0.5) u = 1.35 * u;
      x = cx + 0.82 * geo.halfSpan * u;
      y = nh + 0.5 + 5.5 * rng.next();
      rootX = x;
    } else {
      bool isLeft = rng.next() < 0.5;
      double edge = isLeft ? left : right;
      double sign = isLeft ? -1 : 1;
      // One draw per statement, because C++ does not fix the order in which the operands of an
      // expression are evaluated and the layout depends on which draw lands where.
      double r2 = rng.next();
      double r3 = rng.next();
      double r4 = rng.next();
      if (r2 < 0.52) {
        x = edge + sign * (geo.sheath + 10) * r3;  // a spray just below and beside the notch
        y = nh + 22 * r4;
      } else {
        // The exponent gathers the film close to the notch: r4 = 0.5 shrinks to about 0.38. The
        // 1.9 below does the same toward the lower edge, where r5 = 0.5 gives about 0.73 of the
        // notch's height.
        x = edge + sign * ((geo.sheath - 1.5) * r3 + 0.5) * std::pow(r4, 1.4);
        double r5 = rng.next();
        double r6 = rng.next();
        y = nh * (1 - std::pow(r5, 1.9)) + 2 * r6;  // a thin film up the notch's side
      }
      rootX = edge;
    }
    double z = rng.next();
    double s = rng.next();
    int shade = dovoriShade(z, rng);
    double q = rng.next();
    double m = rng.next();

    DovoriParticle p;
    p.x = p.tx = x;
    p.y = p.ty = y;
    p.k = 4.5 + 4.5 * z;
    p.damp = 3.0 + 1.4 * z;
    // The power keeps most grains small: with z = 0.5 the second factor is 1, so s = 0.5 gives
    // about 0.83 and s = 1 gives 1.9.
    p.size = (0.5 + 1.4 * std::pow(s, 2.1)) * (0.72 + 0.56 * z);
    p.shade = shade;
    p.seed = 997 * q;
    p.z = z;
    p.isSheath = true;
    p.morphDelay = m;
    auto idx = static_cast<std::size_t>(i);
    particles[idx] = p;
    grainRoles[idx] = {x, y, false, rootX, 0};
    grainK[idx] = helixK[idx] = ferroK[idx] = p.k;
    grainAlpha[idx] = helixAlpha[idx] = ferroAlpha[idx] = 0.82 * (0.5 + 0.5 * z);
  }

  // 2. Body grains and wisps.
  for (int i = kSheathEnd; i < kPoolSize; ++i) {
    auto idx = static_cast<std::size_t>(i);
    double z = rng.next();
    double q = rng.next();
    int shade = dovoriShade(z, rng);
    double s = rng.next();
    double b = rng.next();
    double m = rng.next();
    double g = rng.bell();
    double size = (0.5 + 1.5 * std::pow(s, 2.1)) * (0.72 + 0.56 * z);
    if (b < 0.014) size *= 2.2;

    double x = 0, y = 0, damp = 0;
    if (i < kWispStart) {
      // Deepest under the notch's centre, thinning out to the sides.
      x = std::clamp(cx + 172 * 0.7 * g, cx - 172, cx + 172);
      // The bulge is 11 at the centre and about 4 at 72 to either side. It moves the mean height
      // as well as the scatter, so the centre hangs lower and is thicker.
      double bulge = 11 * std::exp(-std::pow((x - cx) / 72, 2));
      y = nh + 6 + 0.38 * bulge + rng.bell() * (0.3 * bulge + 7);
      // Puts a grain that was scattered up into the notch back below its edge. Only such grains
      // take this extra draw.
      if (y < nh + 0.5) y = nh + 0.5 + 2 * rng.next();
      grainRoles[idx] = {x, y, false, 0, 0};
      grainAlpha[idx] = 0.5 + 0.5 * z;
      grainK[idx] = 4.5 + 4.5 * z;
      damp = 3.0 + 1.4 * z;
    } else {
      double rootX = cx + 120 * g;
      // w sets both how far the wisp grain hangs below its root and how faint it is: w = 0.25
      // gives alpha 0.7, w = 1 gives 0.4.
      double w = rng.next();
      x = rootX + 3.5 * rng.bell();
      y = nh + 12 + w * (8 + 16 * rng.next());
      grainRoles[idx] = {x, y, true, rootX, w};
      grainAlpha[idx] = 0.4 + 0.4 * (1 - w);
      grainK[idx] = 4;
      damp = 3;
    }
    DovoriParticle p;
    p.x = p.tx = x;
    p.y = p.ty = y;
    p.k = grainK[idx];
    p.damp = damp;
    p.size = size;
    p.shade = shade;
    p.seed = 997 * q;
    p.z = z;
    p.morphDelay = m;
    particles[idx] = p;
  }

  // 3. Roles of the other designs from the same generator, then the spawn points.
  buildHelixRoles(rng);
  // The number of draws in here changes with the notch size, so anything drawn afterwards from the
  // same generator would change with it too. prepSpawn has its own seed and is not affected, but
  // it reads the positions set above and must follow them.
  buildFerroRoles(rng);
  prepSpawn();
}

// The strands hold 140 + 140 + 3 * 72 = 496 beads and the rungs 24 grains, so from 670 they end at
// exactly 1190, kLendableStart. More beads would push out rungs rather than run into the lendable
// grains. The dust pass relies on grainRoles, grainK and the particles being filled already.
void DovoriEngine::buildHelixRoles(DovoriRand& rng) {
  int index = kSheathEnd;
  for (int strand = 0; strand < 5; ++strand) {
    int n = kHelixStrands[strand].beads;
    for (int j = 0; j < n; ++j) {
      double r1 = rng.next();
      double r2 = rng.next();
      double r3 = rng.next();
      double r4 = rng.next();
      double r5 = rng.next();
      (void)rng.next();  // the sixth draw keeps the sequence of the layout
      // Tested after the draws, so a bead without a slot would still use up its six numbers and
      // leave the sequence unchanged.
      if (index >= kLendableStart) continue;
      auto idx = static_cast<std::size_t>(index++);
      HelixRole role;
      role.kind = HelixRole::Kind::bead;
      role.strand = strand;
      // The jitter of 0.004 is less than the spacing, 1/140 or about 0.007 on the densest strands,
      // so beads keep their order.
      role.s0 = static_cast<double>(j) / n + 0.004 * r1;
      // Summing three draws favours the middle: three times 0.5 gives 0, and only three draws near
      // 1 come close to 1.6.
      role.offN = 1.6 * ((r2 + r3 + r4 - 1.5) / 1.5);
      role.alphaMul = 1;
      helixRoles[idx] = role;
      helixAlpha[idx] = 0.95;
      helixK[idx] = 26;
      helixSize[idx] = r5 < 0.12 ? 1.7 : 1;
    }
  }
  for (int ring = 0; ring < 6 && index < kLendableStart; ++ring) {
    for (int j = 0; j < 4 && index < kLendableStart; ++j) {
      double r = rng.next();
      auto idx = static_cast<std::size_t>(index++);
      HelixRole role;
      role.kind = HelixRole::Kind::rung;
      role.strand = 0;
      // Rings sit 0.152 apart, from 0.12 for the first to 0.88 for the sixth, each grain shifted
      // by at most 0.004.
      role.s0 = 0.12 + 0.152 * ring + 0.008 * r - 0.004;
      // The divisor must be floating point: the four grains get 0, 1/3, 2/3 and 1, where integer
      // division would give 0 for the first three.
      role.rungF = j / 3.0;
      role.alphaMul = 1;
      helixRoles[idx] = role;
      helixAlpha[idx] = 0.9;
      helixK[idx] = 26;
      helixSize[idx] = 1;
    }
  }
  for (int i = kSheathEnd; i < kPoolSize; ++i) {
    auto idx = static_cast<std::size_t>(i);
    if (helixRoles[idx].kind != HelixRole::Kind::dust) continue;
    HelixRole role;
    role.kind = HelixRole::Kind::dust;
    role.hx = grainRoles[idx].hx;
    role.hy = grainRoles[idx].hy;
    role.alphaMul = 0.72;
    helixRoles[idx] = role;
    helixAlpha[idx] = 0.72 * (0.5 + 0.5 * particles[idx].z);
    helixK[idx] = grainK[idx];
    helixSize[idx] = 1;
  }
}

// First lists the hairs, whose number follows the notch size, then hands grains to them as
// segments, and finally turns the grains left over into dust.
void DovoriEngine::buildFerroRoles(DovoriRand& rng) {
  const double cx = geo.cx;
  const double hw = geo.notchW / 2;
  const double left = cx - hw;
  const double right = cx + hw;
  const double nh = geo.notchH;
  ferroHairs.clear();

  // 1. Bottom hairs, pointing down, longest under the centre.
  for (int n = 0;; ++n) {
    // A notch 200 wide gets 42 hairs: n = 41 lies at 193.6 from the left edge, and the next, at
    // 198.2, is past the limit of 195.
    double x = left + 5 + 4.6 * n;
    if (x > right - 5) break;
    double e = std::exp(-std::pow((x - cx) / 68, 2));
    double r1 = rng.next();
    double r2 = rng.next();
    double r3 = rng.next();
    double r4 = rng.next();
    ferroHairs.push_back({x + 2 * r1 - 1, nh - 1, kPi / 2 - 0.12 + 0.24 * r2, 13 + 14 * e + 7 * r3,
                          std::abs(x - cx) / geo.halfSpan, 2 * kPi * r4});
  }
  // 2. Each flank, left then right.
  for (int side = 0; side < 2; ++side) {
    double s = side == 0 ? -1 : 1;
    double edge = side == 0 ? left : right;
    // Side hairs need a notch higher than 11. A height of 32 gives five per side, at 8, 13.2,
    // 18.4, 23.6 and 28.8.
    if (nh - 3 > 8) {
      for (int n = 0;; ++n) {
        double y = 8 + 5.2 * n;
        if (!(y < nh - 3)) break;
        double r1 = rng.next();
        double r2 = rng.next();
        double r3 = rng.next();
        ferroHairs.push_back({edge + 0.5 * s, y, (side == 0 ? kPi : 0) - 0.2 + 0.4 * r1,
                              5.5 + 3.5 * r2, 0.56 + 0.004 * y, 2 * kPi * r3});
      }
    }
    for (int c = 0; c < 4; ++c) {
      double r1 = rng.next();
      double r2 = rng.next();
      double r3 = rng.next();
      double r4 = rng.next();
      double r5 = rng.next();
      ferroHairs.push_back({edge + s * (1 + 3 * r1), nh - 1 + 2 * r2,
                            kPi / 2 + s * (0.25 + 0.35 * r3), 10 + 6 * r4, 0.55, 2 * kPi * r5});
    }
    for (int n = 0;; ++n) {
      double d = 8 + 6.4 * n;
      if (d > 78) break;
      double r = rng.next();
      // The spot at 8 is dropped for r below about 0.07, the last one, at 72, for r below about
      // 0.65. A dropped spot uses one draw, a kept one four.
      if (r < d / 110) continue;  // sparser with distance
      double r2 = rng.next();
      double r3 = rng.next();
      double r4 = rng.next();
      ferroHairs.push_back({edge + s * d, nh - 1, kPi / 2 + s * (-0.05 + 0.25 * r2),
                            std::max(9 + 6 * r3 - 0.09 * d, 4.0), (hw + d) / geo.halfSpan,
                            2 * kPi * r4});
    }
  }
  // 3. Segments, hair by hair, until the structure's index range is full.
  int index = kSheathEnd;
  // Grains go out in list order, bottom hairs first and the right flank last, so when the 520
  // slots run out it is the late hairs that get none.
  for (std::size_t h = 0; h < ferroHairs.size() && index < kLendableStart; ++h) {
    // Truncated, with at least four segments: a length of 27 gives 8, a length of 10 would give 3
    // and is raised to 4.
    int n = std::max(static_cast<int>(ferroHairs[h].baseL / 3.2), 4);
    for (int j = 0; j < n && index < kLendableStart; ++j) {
      auto idx = static_cast<std::size_t>(index++);
      FerroRole role;
      role.kind = FerroRole::Kind::hair;
      role.hair = static_cast<int>(h);
      role.f = static_cast<double>(j + 1) / n;
      role.isTip = j == n - 1;
      role.alphaMul = 1;
      ferroRoles[idx] = role;
      ferroAlpha[idx] = 0.95;
      ferroK[idx] = 30;
      // Only a segment that is not a tip takes a draw. Segments get smaller toward the end of the
      // hair, and the tip itself is larger again.
      ferroSize[idx] = role.isTip ? 1.6 : (1.5 - 0.7 * role.f) * (0.85 + 0.3 * rng.next());
    }
  }
  // 4. The rest is dust at its grain home; a third of it is invisible in this design.
  for (int i = kSheathEnd; i < kPoolSize; ++i) {
    auto idx = static_cast<std::size_t>(i);
    if (ferroRoles[idx].kind != FerroRole::Kind::dust) continue;
    FerroRole role;
    role.kind = FerroRole::Kind::dust;
    role.hx = grainRoles[idx].hx;
    role.hy = grainRoles[idx].hy;
    role.alphaMul = i % 3 == 0 ? 0 : 0.6;
    ferroRoles[idx] = role;
    ferroAlpha[idx] = role.alphaMul * (0.5 + 0.5 * particles[idx].z);
    ferroK[idx] = grainK[idx];
    ferroSize[idx] = 1;
  }
  // One scratch entry per hair, so this has to follow the last change to ferroHairs.
  hairFrame_.resize(ferroHairs.size());
}

// Needs each grain's laid-out x, from which the wake delay grows: 0 at the centre up to 0.34 at
// halfSpan and beyond, plus a random part of up to 0.08.
void DovoriEngine::prepSpawn() {
  DovoriRand rng{77};
  for (auto& p : particles) {
    double r1 = rng.next();
    double r2 = rng.next();
    p.edgeX = geo.cx + 13 * (2 * r1 - 1);
    p.edgeY = geo.notchH - 6;
    // Grains near the centre emerge first.
    p.wDelay = 0.34 * std::clamp(std::abs(p.x - geo.cx) / geo.halfSpan, 0.0, 1.0) + 0.08 * r2;
  }
}

// Returns copies of the grains' current state, possibly fewer than asked for. Lent grains are not
// candidates, so a second call picks others until returnGrains clears their flags.
std::vector<DovoriEngine::LentGrain> DovoriEngine::lendGrains(int count) {
  std::vector<LentGrain> out;
  if (count <= 0) return out;
  std::vector<int> candidates;
  for (int i = kLendableStart; i < kPoolSize; ++i) {
    const auto& p = particles[static_cast<std::size_t>(i)];
    if (!p.lent && p.life > 0.5) candidates.push_back(i);
  }
  auto distance = [&](int i) { return std::abs(particles[static_cast<std::size_t>(i)].x - geo.cx); };
  // A stable sort leaves grains at equal distance in index order, which keeps the choice
  // repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](int a, int b) { return distance(a) > distance(b); });
  if (static_cast<int>(candidates.size()) > count) candidates.resize(static_cast<std::size_t>(count));
  out.reserve(candidates.size());
  for (int i : candidates) {
    auto& p = particles[static_cast<std::size_t>(i)];
    p.lent = true;
    out.push_back({i, p.x, p.y, p.size, p.shade});
  }
  return out;
}

void DovoriEngine::returnGrains(const std::vector<int>& indices) {
  for (int i : indices) {
    if (i < 0 || i >= kPoolSize) continue;
    auto& p = particles[static_cast<std::size_t>(i)];
    p.lent = false;
    // The fraction of the seed serves as a fixed random number, so no generator advances: a seed
    // of 412.75 puts the grain 6.5 right of the centre. An index listed twice has the same effect
    // as once.
    double frac = p.seed - std::floor(p.seed);
    p.x = geo.cx + 13 * (2 * frac - 1);
    p.y = geo.notchH - 6;
    p.vx = p.vy = 0;
  }
}

void DovoriEngine::absorbPulse() {
  if (mode == Mode::hidden) return;
  ripples.push_back({4, 200, 30, 1, 160, 0, 0.55, 0.5});
}

// Compared with absorbPulse, this ring is faster, narrower and stronger, but shorter-lived and
// with less glow. The values follow the field order of Ripple.
void DovoriEngine::releasePulse() {
  if (mode == Mode::hidden) return;
  ripples.push_back({4, 240, 26, 1, 220, 0, 0.5, 0.4});
}

}  // namespace kestro
