/*
 * Turns a seed into a fixed set of grains and, for a given time and mood, into the discs, colours
 * and opacities of one frame. The grains hold only their home values; collectPuffFrame asks
 * placement for each position anew, so no motion state is carried between frames. The backdrop
 * fade supplies a mix between two colour ramps and keeps just its start, target and start time.
 * Two small functions at the end derive screen geometry.
 */
#include "core/hud/puff_field.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/hud/dovori_noise.h"
#include "core/hud/dovori_rand.h"

namespace kestro {

// The switch has no default case; the last return answers for a value outside the enum.
std::string_view rawValue(PuffMood mood) {
  switch (mood) {
    case PuffMood::resting: return "resting";
    case PuffMood::working: return "working";
    case PuffMood::done: return "done";
    case PuffMood::failed: return "failed";
  }
  return "resting";
}

std::optional<PuffMood> puffMoodFromRaw(std::string_view raw) {
  for (PuffMood m : kAllPuffMoods) {
    if (rawValue(m) == raw) return m;
  }
  return std::nullopt;
}

// The values are positional, in the order of PuffMotion's fields. Failed has a breath depth of 0,
// so its period has no visible effect but must stay non-zero, since placement divides by it.
PuffMotion PuffMotion::forMood(PuffMood mood) {
  switch (mood) {
    case PuffMood::resting: return {1.0, 1.0, 0.4, 0.11, 0.78, 0.03, 5.6};
    case PuffMood::working: return {0.78, 0.74, 2.6, 0.2, 1.0, 0.1, 1.15};
    case PuffMood::done: return {1.06, 1.02, 0.75, 0.13, 1.0, 0.05, 4.2};
    case PuffMood::failed: return {1.14, 1.08, 0.3, 0.26, 0.7, 0.0, 1.0};
  }
  return {};
}

std::uint32_t PuffField::seed(std::string_view text) {
  std::uint32_t h = 2166136261u;
  // Bytes are read as unsigned so that those above 127 are not sign-extended before the xor. The
  // multiplication wraps at 32 bits by design.
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h | 1u;
}

// The look of a seed depends on the exact order and number of draws. A wisp takes one more draw
// than a normal grain, for hy, so adding, removing or moving a draw changes the grains that
// follow.
PuffField::PuffField(std::uint32_t seed, int count) {
  if (count <= 0) return;
  grains.reserve(static_cast<std::size_t>(count));
  DovoriRand rng{seed};
  for (int i = 0; i < count; ++i) {
    PuffGrain g;
    // Grains 8, 17, 26 and so on are wisps, which makes 8 of 72.
    g.isWisp = i % 9 == 8;
    double theta = 2 * std::numbers::pi * rng.next();
    // The power pulls grains towards the centre: a draw of 0.5 gives about 0.435.
    double rho = std::pow(rng.next(), 1.2);
    double tone = rng.next();
    if (g.isWisp) {
      g.hx = 0.31 * rho * std::cos(theta);
      g.hy = 0.28 + 0.14 * rng.next();
      g.size = 0.6 + rng.next() * 0.3;
    } else {
      g.hx = 0.62 * rho * std::cos(theta);
      g.hy = 0.5 * rho * std::sin(theta);
      g.size = 0.6 + rng.next() * 0.62;
    }
    g.shade = dovoriShade(tone, rng);
    g.phase = 32 * rng.next();
    g.fall = rng.next();
    grains.push_back(g);
  }
}

// The index is not checked. The result depends only on the arguments and the stored grain, so
// frames may be asked for in any order.
PuffPlacement PuffField::placement(int index, double time, const PuffMotion& m) const {
  const PuffGrain& g = grains[static_cast<std::size_t>(index)];
  const double tau = time * m.flowRate;
  // The two samples use swapped coordinates, opposite drift and an offset of 11.3, so that x and y
  // do not move in step.
  const double wx = DovoriNoise::noise2(1.9 * g.hx + 0.28 * tau, 1.9 * g.hy + g.phase);
  const double wy = DovoriNoise::noise2(1.9 * g.hy - 0.24 * tau, 1.9 * g.hx + g.phase + 11.3);
  double x = g.hx * m.spreadX + wx * m.wobble;
  double y = g.hy * m.spreadY + wy * m.wobble;
  double fade = 1;
  if (g.isWisp) {
    double cycle = g.fall + 0.16 * tau;
    // Keeps the fractional part, so the fall repeats. At the working flow rate of 2.6 one fall
    // takes 1 / (0.16 * 2.6), about 2.4 s.
    double p = cycle - std::floor(cycle);
    y += 0.24 * p;
    // Opacity rises over the first 0.18 of the fall and reaches 0 at its end, which hides the jump
    // back to the top. At p = 0.5 it is 0.75.
    fade = (1 - p * p) * std::min(p / 0.18, 1.0);
  }
  double size = std::max(0.0, g.size * (1 + m.breathDepth * std::sin(0.4 * g.phase +
                                                                      time * 2 * std::numbers::pi / m.breathPeriod)));
  double alpha = std::clamp((1 - 0.1 * g.shade) * fade * m.baseAlpha, 0.0, 1.0);
  return {std::clamp(x, -1.0, 1.0), std::clamp(y, -1.0, 1.0), size, alpha};
}

int PuffFrame::fillCount() const {
  int n = 0;
  for (const auto& d : discs) n += d.empty() ? 0 : 1;
  return n;
}

void collectPuffFrame(const PuffField& field, PuffMood mood, double time, double mix, double diameter,
                      Size canvas, PuffFrame& out) {
  out.colours = DovoriPalette::blended(std::clamp(mix, 0.0, 1.0));
  std::array<double, 5> sums{};
  // Clearing keeps the vectors' storage, so a frame passed in again needs few new allocations.
  for (auto& d : out.discs) d.clear();
  const PuffMotion motion = PuffMotion::forMood(mood);
  const double cx = canvas.width / 2;
  const double cy = canvas.height / 2;
  const int count = static_cast<int>(field.grains.size());
  for (int i = 0; i < count; ++i) {
    PuffPlacement p = field.placement(i, time, motion);
    double r = diameter * 0.042 * p.size;
    // Written as a negated test so that a NaN radius or opacity is skipped too.
    if (!(r > 0.05 && p.alpha > 0.02)) continue;
    auto shade = static_cast<std::size_t>(std::clamp(field.grains[static_cast<std::size_t>(i)].shade, 0, 4));
    out.discs[shade].push_back({cx + 0.44 * diameter * p.x, cy + 0.44 * diameter * p.y, r});
    sums[shade] += p.alpha;
  }
  for (std::size_t k = 0; k < 5; ++k) {
    // One opacity serves the whole shade: drawn grains at 0.4 and 0.6 both appear at 0.5. The
    // empty case avoids dividing by zero.
    out.opacity[k] = out.discs[k].empty() ? 0 : sums[k] / static_cast<double>(out.discs[k].size());
  }
}

double PuffBackdropFade::mixAt(double time) const {
  double q = std::clamp((time - flippedAt) / kDuration, 0.0, 1.0);
  double s = q * q * (3 - 2 * q);
  return from + (target - from) * s;
}

void PuffBackdropFade::flip(double toward, double now) {
  if (toward == target) return;
  // The current mix must be read before target and flippedAt change, because mixAt uses both;
  // otherwise the fade would jump.
  from = mixAt(now);
  target = toward;
  flippedAt = now;
}

std::optional<Rect> puffBackdropRegion(const std::optional<Rect>& main) {
  if (!main) return std::nullopt;
  double w = std::min(main->width, 900.0);
  double h = std::min(main->height, 120.0);
  return Rect{main->midX() - w / 2, main->y, w, h};
}

NotchMetrics satelliteNotchMetrics(double top, double frameWidth, std::optional<double> left,
                                   std::optional<double> right) {
  // A screen 1512 wide with areas of 640 on each side leaves 232; areas that overlap give 0 rather
  // than a negative width.
  if (top > 0 && left && right) return {top, std::max(0.0, frameWidth - *left - *right)};
  return {24, 0};
}

}  // namespace kestro
