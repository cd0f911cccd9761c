#include "app/realtime/wire_audio_converter.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>

namespace kestro {
namespace {

// Quality 4 of 10: speexdsp's default, well clear of aliasing for speech at these ratios.
constexpr int kQuality = SPEEX_RESAMPLER_QUALITY_DEFAULT;

}  // namespace

WireAudioConverter::WireAudioConverter(platform::AudioFormat input) : input_(input) {
  if (input.sampleRate <= 0 || input.channelCount <= 0) return;
  if (input.sampleRate != wireRate) {
    int error = 0;
    resampler_ = speex_resampler_init(1, static_cast<spx_uint32_t>(input.sampleRate), wireRate, kQuality, &error);
    if (!resampler_ || error != RESAMPLER_ERR_SUCCESS) return;
    // Without it the first output lags by half the filter's length of silence.
    speex_resampler_skip_zeros(resampler_);
  }
  valid_ = true;
}

WireAudioConverter::~WireAudioConverter() {
  if (resampler_) speex_resampler_destroy(resampler_);
}

void WireAudioConverter::convert(const platform::AudioInputBuffer& buffer, std::vector<std::uint8_t>& out) {
  if (!valid_ || buffer.format != input_ || buffer.frames == 0) return;
  const auto channels = static_cast<std::size_t>(input_.channelCount);
  if (buffer.samples.size() < buffer.frames * channels) return;
  mono_.resize(buffer.frames);
  const float scale = 32767.0f / static_cast<float>(channels);
  if (channels == 1) {
    for (std::size_t i = 0; i < buffer.frames; ++i) mono_[i] = buffer.samples[i] * 32767.0f;
  } else if (buffer.interleaved) {
    for (std::size_t i = 0; i < buffer.frames; ++i) {
      float sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += buffer.samples[i * channels + c];
      mono_[i] = sum * scale;
    }
  } else {
    std::fill(mono_.begin(), mono_.end(), 0.0f);
    for (std::size_t c = 0; c < channels; ++c) {
      const float* channel = buffer.samples.data() + c * buffer.frames;
      for (std::size_t i = 0; i < buffer.frames; ++i) mono_[i] += channel[i];
    }
    for (float& s : mono_) s *= scale;
  }

  const float* samples = mono_.data();
  std::size_t count = mono_.size();
  if (resampler_) {
    // Room for every output the input can make, and some: the filter may let out a little more.
    const std::size_t capacity =
        buffer.frames * static_cast<std::size_t>(wireRate) / static_cast<std::size_t>(input_.sampleRate) + 1024;
    resampled_.resize(capacity);
    std::size_t consumed = 0;
    std::size_t produced = 0;
    while (consumed < mono_.size() && produced < capacity) {
      auto inLength = static_cast<spx_uint32_t>(mono_.size() - consumed);
      auto outLength = static_cast<spx_uint32_t>(capacity - produced);
      if (speex_resampler_process_float(resampler_, 0, mono_.data() + consumed, &inLength,
                                        resampled_.data() + produced, &outLength) != RESAMPLER_ERR_SUCCESS)
        return;
      if (inLength == 0 && outLength == 0) break;
      consumed += inLength;
      produced += outLength;
    }
    samples = resampled_.data();
    count = produced;
  }
  const std::size_t at = out.size();
  out.resize(at + count * 2);
  std::uint8_t* write = out.data() + at;
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<std::int16_t>(std::lrint(std::clamp(samples[i], -32768.0f, 32767.0f)));
    write[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    write[2 * i + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  }
}

double WireAudioConverter::rms(const std::uint8_t* pcm, std::size_t bytes) {
  const std::size_t count = bytes / 2;
  if (count == 0) return 0;
  float sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    const float s = static_cast<float>(value) / 32767.0f;
    sum += s * s;
  }
  return static_cast<double>(std::sqrt(sum / static_cast<float>(count)));
}

}  // namespace kestro
