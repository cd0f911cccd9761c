#pragma once
// Turns microphone buffers into the realtime wire's audio: 16-bit little-endian mono PCM at
// 24 kHz. Channels are averaged, then a libspeexdsp resampler (a windowed-sinc filter, not a
// decimator) brings the rate to 24 kHz. The resampler keeps its state from one buffer to the
// next, so a stream of buffers converts as one signal: no clicks or lost samples at the joins.
// One converter per capture stream; used by one thread at a time (the capture thread).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/audio_input.h"

struct SpeexResamplerState_;

namespace kestro {

class WireAudioConverter {
 public:
  static constexpr int wireRate = 24000;

  explicit WireAudioConverter(platform::AudioFormat input);
  ~WireAudioConverter();
  WireAudioConverter(const WireAudioConverter&) = delete;
  WireAudioConverter& operator=(const WireAudioConverter&) = delete;

  const platform::AudioFormat& inputFormat() const { return input_; }
  // False when the input format is unusable (no rate or no channel) or the resampler could not
  // be made; such a converter converts nothing.
  bool isValid() const { return valid_; }

  // Appends the buffer's audio as wire samples (2 bytes each) to `out`; nothing when the buffer's
  // format is not the converter's.
  void convert(const platform::AudioInputBuffer& buffer, std::vector<std::uint8_t>& out);

  // RMS of 16-bit little-endian samples on a full scale of 1 (samples ÷ 32767), in single
  // precision; 0 for none.
  static double rms(const std::uint8_t* pcm, std::size_t bytes);

 private:
  platform::AudioFormat input_;
  bool valid_ = false;
  SpeexResamplerState_* resampler_ = nullptr;
  std::vector<float> mono_;       // the buffer averaged to one channel, on the 16-bit scale
  std::vector<float> resampled_;  // the resampler's output
};

}  // namespace kestro
