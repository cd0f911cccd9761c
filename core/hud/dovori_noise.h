#pragma once
// 2-D simplex noise with a permutation table of its own, shuffled once from a fixed seed so that
// every machine sees the same noise field.

namespace kestro::DovoriNoise {

// Roughly -1 to 1; 0 at every vertex of the skewed grid; allocation-free.
double noise2(double x, double y);

}  // namespace kestro::DovoriNoise
