#pragma once
// Acoustic echo cancellation with webrtc-audio-processing: the far end (what the machine plays)
// is fed in as it goes to the device, and each 10 ms chunk of the microphone's mono signal is
// cleaned of it in place. The canceller estimates the delay between the two itself, so the far
// end may be tapped a little before it is heard. Feeding the far end is safe from any thread,
// concurrently with processing the near end.
//
// The library's delay estimator breaks down (its output turns to NaN) on a near end that is
// digitally clean, as a loopback device's is: a dither far below any microphone's own noise
// (about −70 dBFS) keeps it working, and a chunk that still comes out broken is passed through
// as heard while the canceller is made afresh.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/audio_output.h"

namespace webrtc {
class AudioProcessing;
}

namespace kestro::platform {

class EchoCanceller {
 public:
  // `sampleRate` must be one the canceller works at natively: 8, 16, 32 or 48 kHz. The error
  // says why no canceller could be made.
  static std::variant<std::unique_ptr<EchoCanceller>, std::string> make(int sampleRate);
  ~EchoCanceller();
  EchoCanceller(const EchoCanceller&) = delete;
  EchoCanceller& operator=(const EchoCanceller&) = delete;

  int sampleRate() const { return rate_; }
  // Frames in 10 ms.
  std::size_t chunkFrames() const { return chunk_; }
  // Interleaved frames in `format`: mixed to mono, brought to the canceller's rate and handed
  // over in 10 ms chunks (a remainder waits for the next call).
  void feedFarEnd(std::span<const float> interleaved, AudioFormat format);
  // One chunk (chunkFrames() samples) of the microphone, cleaned in place.
  void processChunk(float* mono);

 private:
  explicit EchoCanceller(int sampleRate);
  // A configured canceller, or none.
  static std::unique_ptr<webrtc::AudioProcessing> build(int sampleRate);

  int rate_;
  std::size_t chunk_;
  std::mutex apmMutex_;  // guards the pointer: a broken canceller is replaced
  std::unique_ptr<webrtc::AudioProcessing> apm_;
  std::uint32_t dither_ = 0x2545F491u;
  std::vector<float> heard_;  // the chunk as it came in, kept until it is known to be good

  std::mutex farMutex_;  // the far end's conversion state
  std::vector<float> farPending_;
  double farPosition_ = 0;  // read position in the far end's own samples, carried across calls
  float farPrevious_ = 0;
  int farRate_ = 0;
};

}  // namespace kestro::platform
