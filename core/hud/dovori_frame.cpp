/*
 * Turns the engine's grains into circles sorted by shade and opacity. It clears the buckets and
 * blends the palette first, then eases position, radius and opacity from a grain's life and the
 * engine's mode, skipping those too small or faint to see.
 */
#include "core/hud/dovori_frame.h"

#include <algorithm>
#include <cmath>

namespace kestro {

bool DovoriFrame::empty() const {
  return std::all_of(buckets.begin(), buckets.end(), [](const auto& b) { return b.empty(); });
}

void collectDovoriFrame(const DovoriEngine& engine, double contrastMix, DovoriFrame& out) {
  for (auto& b : out.buckets) b.clear();
  out.colours = DovoriPalette::blended(std::clamp(contrastMix, 0.0, 1.0));
  using Mode = DovoriEngine::Mode;
  // The colours are set by now, so a hidden frame still carries the current blend.
  if (engine.mode == Mode::hidden) return;

  // The voice makes grains a little bigger and brighter while listening and speaking.
  double boost = 0;
  if (engine.activity == DovoriActivity::listening) boost = engine.amp * 0.11;
  if (engine.activity == DovoriActivity::speaking) boost = engine.amp * 0.17;

  for (const auto& p : engine.particles) {
    if (p.lent || p.life <= 0) continue;
    double life = std::clamp(p.life, 0.0, 1.0);
    double gone = 1 - p.life;
    double e = gone * gone * gone;
    // Grains fly out of their spawn point inside the notch, sideways faster than downward.
    double ex = 1, ey = 1;
    switch (engine.mode) {
      case Mode::dismissing:
        // At life 0.5, x keeps 0.16 of its distance from the edge and y 0.62, so width collapses
        // before height.
        ex = std::pow(life, 2.6);
        ey = std::pow(life, 0.7);
        break;
      case Mode::waking: {
        double u = life - 1;
        ex = 1 + 2.7 * u * u * u + 1.7 * u * u;  // overshoots, then settles
        ey = 1 - std::pow(1 - life, 2.6);
        break;
      }
      case Mode::awake:
      case Mode::hidden: {
        double rest = 1 - life;
        ex = ey = 1 - rest * rest * rest;
        break;
      }
    }
    double x = p.edgeX + (p.x - p.edgeX) * ex;
    double y = p.edgeY + (p.y - p.edgeY) * ey;
    double r = (1 + boost + 0.6 * p.pulse) * p.size * p.sizeM * (0.25 + 0.75 * (1 - e));
    if (r <= 0.05) continue;
    double opacity = (1 + 0.6 * boost + 0.5 * p.pulse) * p.alpha * (0.3 + 0.7 * (1 - e));
    // Written as a negation so that a NaN opacity is dropped before the cast to int.
    if (!(opacity > 0.02)) continue;
    opacity = std::min(opacity, 1.0);
    // Opacity 0.5 gives level 4, which with shade 2 is bucket 20; opacity 1.0 would give 8, hence
    // the cap.
    int level = std::min(static_cast<int>(8 * opacity), 7);
    int shade = std::clamp(p.shade, 0, 4);
    out.buckets[static_cast<std::size_t>(shade * DovoriFrame::kLevels + level)].push_back({x, y, r});
  }
}

}  // namespace kestro
