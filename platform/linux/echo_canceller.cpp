/*
 * Takes the machine's own playback out of the microphone signal in 10 ms chunks. Playback is mixed
 * to mono, brought to the canceller's rate and queued in farPending_, and whole chunks of it go to
 * the library as the reference; the microphone's chunks are then cleaned against that reference.
 * Both paths meet at the library object, which apmMutex_ guards, while farMutex_ covers only the
 * playback conversion. Objects come from make(), which hands one out only when the library has
 * accepted its whole setup.
 */
#include "platform/linux/echo_canceller.h"

#include <algorithm>
#include <cmath>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

namespace kestro::platform {

namespace {
// The far end is tapped as it is handed to the sound server, about 100 ms ahead of the speaker,
// and the microphone's own buffering adds to that: a starting point for the canceller's own
// estimate.
constexpr int kStreamDelayMs = 120;
// Peak-to-peak size of the dither added to the near end: about −70 dBFS.
constexpr float kDither = 1e-3f;
}  // namespace

// A hundredth of a second in frames: 16000 gives 160 and 48000 gives 480.
EchoCanceller::EchoCanceller(int sampleRate)
    : rate_(sampleRate), chunk_(static_cast<std::size_t>(sampleRate / 100)) {}

EchoCanceller::~EchoCanceller() = default;

// Used for the first setup and again when a broken canceller is replaced. Any step that fails
// gives null, so a half-configured object never gets out.
std::unique_ptr<webrtc::AudioProcessing> EchoCanceller::build(int sampleRate) {
  webrtc::Config config;
  config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
  config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
  if (!apm) return nullptr;
  // Four mono streams at one rate: near end in and out, far end in and out. One rate throughout
  // lets both sides be processed in place.
  webrtc::ProcessingConfig processing = {{webrtc::StreamConfig(sampleRate, 1), webrtc::StreamConfig(sampleRate, 1),
                                          webrtc::StreamConfig(sampleRate, 1), webrtc::StreamConfig(sampleRate, 1)}};
  if (apm->Initialize(processing) != webrtc::AudioProcessing::kNoError) return nullptr;
  webrtc::EchoCancellation* aec = apm->echo_cancellation();
  if (!aec || aec->enable_drift_compensation(false) != webrtc::AudioProcessing::kNoError ||
      aec->set_suppression_level(webrtc::EchoCancellation::kHighSuppression) != webrtc::AudioProcessing::kNoError ||
      aec->Enable(true) != webrtc::AudioProcessing::kNoError)
    return nullptr;
  apm->high_pass_filter()->Enable(true);
  return apm;
}

std::variant<std::unique_ptr<EchoCanceller>, std::string> EchoCanceller::make(int sampleRate) {
  // At each of these rates 10 ms is a whole number of frames: 80, 160, 320 or 480.
  if (sampleRate != 8000 && sampleRate != 16000 && sampleRate != 32000 && sampleRate != 48000)
    return std::string("The echo canceller cannot work at this sample rate.");
  // The constructor is private, so make_unique could not call it.
  std::unique_ptr<EchoCanceller> canceller(new EchoCanceller(sampleRate));
  canceller->apm_ = build(sampleRate);
  if (!canceller->apm_) return std::string("The echo canceller could not be set up.");
  canceller->heard_.resize(canceller->chunk_);
  return canceller;
}

void EchoCanceller::feedFarEnd(std::span<const float> interleaved, AudioFormat format) {
  if (format.channelCount <= 0 || format.sampleRate <= 0) return;
  const auto channels = static_cast<std::size_t>(format.channelCount);
  // Integer division: samples of an incomplete last frame are left out.
  const std::size_t frames = interleaved.size() / channels;
  std::lock_guard lock(farMutex_);
  // A read position measured at the old rate means nothing at the new one. Samples already queued
  // stay, because they are at the canceller's rate.
  if (farRate_ != format.sampleRate) {
    farRate_ = format.sampleRate;
    farPosition_ = 0;
    farPrevious_ = 0;
  }
  // Mono first, then the canceller's rate: linear between neighbours going up, the mean of the
  // covered samples going down (a crude low-pass against aliasing).
  std::vector<float> mono(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
    mono[i] = sum / static_cast<float>(channels);
  }
  // Source samples per output sample: 24000 up to 48000 gives 0.5, so each input sample yields two
  // outputs.
  const double step = static_cast<double>(farRate_) / rate_;
  if (farRate_ == rate_) {
    farPending_.insert(farPending_.end(), mono.begin(), mono.end());
  } else if (step < 1) {
    // farPosition_ is measured from the sample before this call's first (farPrevious_).
    while (farPosition_ < static_cast<double>(frames)) {
      const auto index = static_cast<std::size_t>(farPosition_);
      const double fraction = farPosition_ - static_cast<double>(index);
      // With a step of 0.5 and the input a, b, the positions 0, 0.5, 1 and 1.5 give the previous
      // sample, its midpoint with a, then a, then the midpoint of a and b. The output lags by one
      // input sample, but joins up across calls.
      const float before = index == 0 ? farPrevious_ : mono[index - 1];
      const float after = mono[index];
      farPending_.push_back(static_cast<float>(before + (after - before) * fraction));
      farPosition_ += step;
    }
    farPosition_ -= static_cast<double>(frames);
  } else {
    while (farPosition_ + step <= static_cast<double>(frames)) {
      const auto from = static_cast<std::size_t>(farPosition_);
      const auto to = std::max(from + 1, static_cast<std::size_t>(farPosition_ + step));
      float sum = 0;
      for (std::size_t i = from; i < to; ++i) sum += mono[i];
      farPending_.push_back(sum / static_cast<float>(to - from));
      farPosition_ += step;
    }
    farPosition_ -= static_cast<double>(frames);
  }
  // An empty call keeps the old value, so the next interpolation still has its left neighbour.
  if (!mono.empty()) farPrevious_ = mono.back();

  const webrtc::StreamConfig stream(rate_, 1);
  // Taken while farMutex_ is held. processChunk takes only this second lock, so the two cannot
  // block each other for good.
  std::lock_guard apmLock(apmMutex_);
  std::size_t used = 0;
  // With 1000 samples queued and chunks of 480, two chunks go out and 40 samples wait.
  while (farPending_.size() - used >= chunk_) {
    const float* src[1] = {farPending_.data() + used};
    float* dest[1] = {farPending_.data() + used};
    // The output overwrites the queue in place, which does no harm because these samples are
    // erased below.
    apm_->ProcessReverseStream(src, stream, stream, dest);
    used += chunk_;
  }
  farPending_.erase(farPending_.begin(), farPending_.begin() + static_cast<std::ptrdiff_t>(used));
}

// The buffer must hold chunkFrames() samples. heard_ and dither_ are used outside the lock, so
// calls for the near end must not overlap each other.
void EchoCanceller::processChunk(float* mono) {
  for (std::size_t i = 0; i < chunk_; ++i) {
    heard_[i] = mono[i];
    // A linear congruential generator; the unsigned arithmetic wraps at 32 bits by design.
    dither_ = dither_ * 1664525u + 1013904223u;
    // Dropping 8 bits leaves 24, which a float holds exactly. Dividing by 2^24 gives 0 up to but
    // not including 1, and the shift and scale turn that into about -0.0005 to 0.0005.
    mono[i] += (static_cast<float>(dither_ >> 8) / 16777216.0f - 0.5f) * kDither;
  }
  const webrtc::StreamConfig stream(rate_, 1);
  const float* src[1] = {mono};
  float* dest[1] = {mono};
  std::lock_guard lock(apmMutex_);
  // The library expects the delay to be set again before every ProcessStream call.
  apm_->set_stream_delay_ms(kStreamDelayMs);
  apm_->ProcessStream(src, stream, stream, dest);
  for (std::size_t i = 0; i < chunk_; ++i) {
    // One NaN or infinite sample condemns the whole chunk: the input comes back without the
    // dither, and the canceller is rebuilt under the same lock, so the far end never meets it half
    // replaced. If the rebuild fails, the old one stays and the next broken chunk tries again.
    if (std::isfinite(mono[i])) continue;
    std::copy(heard_.begin(), heard_.end(), mono);
    if (auto fresh = build(rate_)) apm_ = std::move(fresh);
    return;
  }
}

}  // namespace kestro::platform
