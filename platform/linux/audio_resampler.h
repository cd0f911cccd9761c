#pragma once
// Sample-rate conversion of a mono stream as it arrives, with a windowed-sinc low-pass at the
// lower rate's band edge, so that a 44.1 or 48 kHz microphone reaches a 16 kHz consumer without
// the aliasing and the uneven spacing that averaging neighbours leaves. Real-time and streaming:
// what each push completes comes out at once; finish() lets out the filter's tail.

#include <cstddef>
#include <span>
#include <vector>

namespace kestro::platform {

class AudioResampler {
 public:
  AudioResampler(int fromRate, int toRate);

  int fromRate() const { return from_; }
  int toRate() const { return to_; }
  // Appends the output that `input` completes to `out`.
  void push(std::span<const float> input, std::vector<float>& out);
  // The end of the stream: appends what the filter still holds.
  void finish(std::vector<float>& out);

 private:
  int from_;
  int to_;
  double step_;              // input samples per output sample
  int halfWidth_ = 0;        // taps on each side, in input samples
  static constexpr int phases_ = 256;
  std::vector<float> table_;  // phases_ rows of 2 * halfWidth_ + 1 taps
  std::vector<float> history_;
  double position_ = 0;       // the next output's place in history_
};

}  // namespace kestro::platform
