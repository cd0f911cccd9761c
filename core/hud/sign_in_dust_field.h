#pragma once
// The dust of the sign-in window's backdrop: 280 specks generated once from a fixed seed, each
// drifting about its home position with two simplex-noise values per frame. A frame places every
// speck into one of 15 batches, one per (band, shade) pair (band = the third of the height its
// home lies in), so that the window issues at most 15 fills. No drawing here: the window fills
// the batches it is given.

#include <array>
#include <cstdint>
#include <vector>

namespace kestro {

class SignInDustField {
 public:
  static constexpr std::uint32_t kSeed = 0x5A171E55u;
  static constexpr int kGrainCount = 280;
  static constexpr int kShadeCount = 5;  // DovoriPalette::lightGrains, 0 white to 4 darkest
  static constexpr int kBandCount = 3;
  static constexpr int kBatchCount = kBandCount * kShadeCount;

  struct Grain {
    double hx = 0;      // home across, fraction of the width, [0, 1)
    double hy = 0;      // home down, fraction of the height, [0, 1)
    double radius = 0;  // points, 0.28 to 1.33
    int shade = 0;      // 0 to 4
    double phase = 0;   // [0, 40): decorrelates neighbours' drift
    double travel = 0;  // [0.4, 1.7): how far it strays
  };
  struct Dot {
    double x = 0;
    double y = 0;
    double radius = 0;
  };
  // Index band × 5 + shade; `dots` keeps its capacity from frame to frame.
  struct Batch {
    int band = 0;
    int shade = 0;
    double opacity = 0;
    std::vector<Dot> dots;
  };
  using Frame = std::array<Batch, kBatchCount>;

  explicit SignInDustField(std::uint32_t seed);
  // The one field of the process, made on first use (safely from any thread).
  static const SignInDustField& shared();

  const std::vector<Grain>& grains() const { return grains_; }

  // Places every grain for a canvas of `width` × `height` points at `time` seconds.
  void place(double width, double height, double time, Frame& frame) const;
  // Where one grain is on such a canvas at `time`.
  static Dot at(const Grain& grain, double width, double height, double time);

  // The third of the height a home lies in: 0, 1 or 2.
  static int band(double hy);
  // (0.26 − 0.04 × shade) × the band's factor (1.0, 0.28, 0.85).
  static double opacity(int band, int shade);
  // The glow's slow breath: 0.62 + 0.06 × sin(0.35 × time).
  static double glowIntensity(double time);

 private:
  std::vector<Grain> grains_;
};

}  // namespace kestro
