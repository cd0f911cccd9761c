/*
 * Moves grains along curved flights to their slots, lets them hover, and flies them home.
 * Assigning or retiring sets a new start, control point and phase and restarts the clock, against
 * which the delays are measured. Each tick then advances the clock and pulls the grains towards a
 * moving aim point with a damped spring, so position and velocity carry over when a target
 * changes. Landed grains are reported through the callbacks and removed at the end of the tick.
 */
#include "core/hud/dovori_swarm_model.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include "core/hud/dovori_noise.h"

namespace kestro {
namespace {

using DovoriNoise::noise2;

double distance(double ax, double ay, Point b) {
  double dx = b.x - ax;
  double dy = b.y - ay;
  return std::sqrt(dx * dx + dy * dy);
}

DovoriSwarmModel::Random01 defaultRandom() {
  // The generator is shared because std::function needs a copyable callable; copies of the result
  // continue one sequence instead of repeating it.
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

}  // namespace

Point swarmBendPoint(Point from, Point to) {
  double dx = to.x - from.x;
  double dy = to.y - from.y;
  double d = std::hypot(dx, dy);
  // The floor of 1 avoids dividing by zero when both ends coincide. From (0, 0) to (100, 0) the
  // bend is 22 and the control point (50, 22); the cap takes over beyond about 727 points.
  double m = std::max(d, 1.0);
  double bend = std::min(m * 0.22, 160.0);
  Point mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
  return {mid.x + (-dy / m) * bend, mid.y + (dx / m) * bend};
}

DovoriSwarmModel::DovoriSwarmModel() : random_(defaultRandom()) {}

DovoriSwarmModel::DovoriSwarmModel(Random01 random)
    : random_(random ? std::move(random) : defaultRandom()) {}

std::vector<SwarmSlot> DovoriSwarmModel::assignReusing(const std::vector<SwarmSlot>& slots,
                                                       std::vector<SwarmLabel> newLabels) {
  clock = 0;
  // Without a last tick, the next tick only records the time, so the pause since the previous
  // frame does not eat into the new flights.
  lastTick.reset();
  labels = std::move(newLabels);

  // Grains already flying home count as live and can be recalled.
  std::vector<std::size_t> live;
  for (std::size_t i = 0; i < grains.size(); ++i) {
    if (grains[i].phase != SwarmGrain::Phase::done) live.push_back(i);
  }

  std::vector<SwarmGrain> next;
  std::vector<SwarmSlot> unfilled;
  for (const auto& slot : slots) {
    if (live.empty()) {
      unfilled.push_back(slot);
      continue;
    }
    // Copying the whole grain keeps its velocity, alpha, spawn and hudIndex, so it turns smoothly
    // and can still be handed back later.
    SwarmGrain g = grains[live.back()];
    live.pop_back();
    Point here{g.x, g.y};
    g.start = here;
    g.control = swarmBendPoint(here, slot.slot);
    g.slot = slot.slot;
    g.delay = slot.delay;
    g.flightDur = slot.flightDur;
    g.isScene = slot.isScene;
    g.progress = 0;
    g.phase = SwarmGrain::Phase::fly;
    next.push_back(g);
  }
  for (std::size_t i : live) {
    SwarmGrain g = grains[i];
    Point here{g.x, g.y};
    g.start = here;
    g.control = swarmBendPoint(here, g.spawn);
    // A random delay of up to a quarter of a second keeps the leftover grains from leaving as one
    // block.
    g.delay = 0.25 * random_();
    g.progress = 0;
    g.phase = SwarmGrain::Phase::home;
    next.push_back(g);
  }
  grains = std::move(next);
  return unfilled;
}

void DovoriSwarmModel::sendHome(const std::function<bool(const SwarmGrain&)>& matches) {
  for (auto& g : grains) {
    // Grains already homeward keep their start and curve.
    if (g.phase != SwarmGrain::Phase::fly && g.phase != SwarmGrain::Phase::hold) continue;
    if (!matches(g)) continue;
    Point here{g.x, g.y};
    g.phase = SwarmGrain::Phase::home;
    g.start = here;
    g.control = swarmBendPoint(here, g.spawn);
    g.progress = 0;
    g.delay = 0.3 * random_();
  }
  // Flights still under way restart their timing from the new zero.
  clock = 0;
  lastTick.reset();
}

void DovoriSwarmModel::retireAll() {
  sendHome([](const SwarmGrain&) { return true; });
  labels.clear();
}

void DovoriSwarmModel::retireStep() {
  sendHome([](const SwarmGrain& g) { return !g.isScene; });
  labels.clear();
}

void DovoriSwarmModel::stepFlight(SwarmGrain& g, double dt, Point target,
                                  SwarmGrain::Phase arrive) {
  const bool outbound = arrive == SwarmGrain::Phase::hold;
  // Left uncapped because the give-up test at the end needs values above 1; p is the capped copy.
  double t = (clock - g.delay) / g.flightDur;
  if (t <= 0) {
    // A grain waiting for its turn shows where it is.
    if (outbound) g.alpha = std::max(g.alpha, 0.65);
    return;
  }
  double p = std::min(t, 1.0);
  g.progress = p;
  // Eases in and out: p 0.25 gives 0.125, 0.5 gives 0.5 and 0.75 gives 0.875.
  double e = p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) * (2 - 2 * p) / 2;
  double u = 1 - e;
  double bx = g.start.x * u * u + g.control.x * 2 * e * u + target.x * e * e;
  double by = g.start.y * u * u + g.control.y * 2 * e * u + target.y * e * e;
  // A wobble along the way, none at the ends of the flight.
  double w = std::sin(e * std::numbers::pi);
  double nx = noise2(g.seed + clock * 0.9, 0);
  double ny = noise2(0, g.seed + clock * 0.9);
  double aimX = bx + nx * 6 * w;
  double aimY = by + ny * 6 * w;
  // Damping divides rather than subtracts, so a long step slows the grain but cannot reverse its
  // velocity. The grain trails the aim point and may not have arrived when p reaches 1.
  g.vx = (g.vx + (aimX - g.x) * 26 * dt) / (1 + 7 * dt);
  g.vy = (g.vy + (aimY - g.y) * 26 * dt) / (1 + 7 * dt);
  g.x += g.vx * dt;
  g.y += g.vy * dt;
  g.alpha = std::min(g.alpha + 4 * dt, 1.0);
  if (outbound) {
    // The hold spring covers whatever distance is left.
    if (p >= 1) g.phase = SwarmGrain::Phase::hold;
    return;
  }
  // Homeward: fade out over the last 30 points; land within 7 points, or give up at 1.8 x.
  double d = distance(g.x, g.y, target);
  // Applied after the rise in alpha above, so the fade wins: at 17 points from home alpha is at
  // most (17 - 4) / 26 = 0.5.
  if (p >= 1 || d < 30) g.alpha = std::min(g.alpha, std::max(0.0, (d - 4) / 26));
  if (t > 1.8 || (p >= 1 && d < 7)) g.phase = SwarmGrain::Phase::done;
}

void DovoriSwarmModel::tick(double now) {
  // A clock that steps backwards gives 0 and leaves the grains where they are.
  double dt = lastTick ? std::clamp(now - *lastTick, 0.0, 0.05) : 0;
  lastTick = now;
  if (!(dt > 0)) return;
  clock += dt;
  std::vector<int> returned;
  for (auto& g : grains) {
    switch (g.phase) {
      case SwarmGrain::Phase::fly:
        stepFlight(g, dt, g.slot, SwarmGrain::Phase::hold);
        break;
      case SwarmGrain::Phase::hold: {
        // Swapping the arguments gives x and y different drifts from one seed.
        double hx = noise2(g.seed + clock * 0.5, g.seed);
        double hy = noise2(g.seed, g.seed + clock * 0.5);
        double aimX = g.slot.x + hx * 1.6;
        double aimY = g.slot.y + hy * 1.6;
        g.vx = (g.vx + (aimX - g.x) * 30 * dt) / (1 + 8 * dt);
        g.vy = (g.vy + (aimY - g.y) * 30 * dt) / (1 + 8 * dt);
        g.x += g.vx * dt;
        g.y += g.vy * dt;
        g.alpha = std::min(g.alpha + 3 * dt, 1.0);
        break;
      }
      case SwarmGrain::Phase::home:
        stepFlight(g, dt, g.spawn, SwarmGrain::Phase::done);
        if (g.phase == SwarmGrain::Phase::done && g.hudIndex) {
          returned.push_back(*g.hudIndex);
          // Cleared once collected, so an index is handed back a single time.
          g.hudIndex.reset();
        }
        break;
      case SwarmGrain::Phase::done:
        break;
    }
  }
  // Runs after the loop, so a handler that changes the grains does not break the iteration; landed
  // grains are still in the list at this point.
  if (!returned.empty() && onGrainsReturned) onGrainsReturned(returned);
  bool hadGrains = !grains.empty();
  std::erase_if(grains, [](const SwarmGrain& g) { return g.phase == SwarmGrain::Phase::done; });
  // Fires on the tick that removes the last grain, not on later ticks with an empty list.
  if (hadGrains && grains.empty()) {
    labels.clear();
    if (onEmpty) onEmpty();
  }
}

}  // namespace kestro
