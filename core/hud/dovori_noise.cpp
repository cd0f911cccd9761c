/*
 * Computes smooth noise by skewing the point onto a square grid, finding the triangle it lies in
 * and summing a contribution from each of the three corners. The permutation table turns a
 * corner's grid position into one of eight gradient directions, so equal inputs give equal
 * results.
 */
#include "core/hud/dovori_noise.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/hud/dovori_rand.h"

namespace kestro::DovoriNoise {
namespace {

constexpr double kF2 = 0.3660254037844386;   // (sqrt(3) - 1) / 2
constexpr double kG2 = 0.21132486540518713;  // (3 - sqrt(3)) / 6

constexpr double kGrad[8][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1},
                                {1, 0}, {-1, 0}, {0, 1},  {0, -1}};

const std::array<std::uint8_t, 512>& perm() {
  static const std::array<std::uint8_t, 512> table = [] {
    std::array<std::uint8_t, 256> p{};
    for (int i = 0; i < 256; ++i) p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    DovoriRand rng{1337};
    // The draw is below 1, so j stays within 0 to i. The seed and the order of draws fix the whole
    // field; changing either changes every later motion built on it.
    for (int i = 255; i >= 1; --i) {
      auto j = static_cast<std::size_t>(rng.next() * (i + 1));
      std::swap(p[static_cast<std::size_t>(i)], p[j]);
    }
    // The second copy saves a wrap on lookup: the largest index below is 255 + 1 + 255 = 511.
    std::array<std::uint8_t, 512> out{};
    for (std::size_t k = 0; k < 512; ++k) out[k] = p[k & 255];
    return out;
  }();
  return table;
}

double corner(int g, double dx, double dy) {
  // The influence fades to zero at a squared distance of 0.5, so a corner drops out without a
  // visible seam.
  double t = 0.5 - dx * dx - dy * dy;
  if (t <= 0) return 0;
  t *= t;
  return t * t * (kGrad[g][0] * dx + kGrad[g][1] * dy);
}

}  // namespace

double noise2(double x, double y) {
  const auto& p = perm();
  double s = (x + y) * kF2;
  double fi = std::floor(x + s);
  double fj = std::floor(y + s);
  double t = (fi + fj) * kG2;
  double x0 = x - (fi - t);
  double y0 = y - (fj - t);
  // Chooses which of the cell's two triangles holds the point, and so its middle corner.
  int i1 = x0 > y0 ? 1 : 0;
  int j1 = x0 > y0 ? 0 : 1;
  double x1 = x0 - i1 + kG2;
  double y1 = y0 - j1 + kG2;
  double x2 = x0 - 1 + 2 * kG2;
  double y2 = y0 - 1 + 2 * kG2;
  // Cells far from the origin still wrap into the table; floor keeps negatives continuous.
  auto ii = static_cast<int>(static_cast<long long>(fi) & 255);
  auto jj = static_cast<int>(static_cast<long long>(fj) & 255);
  int g0 = p[static_cast<std::size_t>(ii + p[static_cast<std::size_t>(jj)])] & 7;
  int g1 = p[static_cast<std::size_t>(ii + i1 + p[static_cast<std::size_t>(jj + j1)])] & 7;
  int g2 = p[static_cast<std::size_t>(ii + 1 + p[static_cast<std::size_t>(jj + 1)])] & 7;
  return 70 * (corner(g0, x0, y0) + corner(g1, x1, y1) + corner(g2, x2, y2));
}

}  // namespace kestro::DovoriNoise
