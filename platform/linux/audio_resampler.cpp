#include "platform/linux/audio_resampler.h"

#include <algorithm>
#include <cmath>

namespace kestro::platform {

namespace {
constexpr double kPi = 3.14159265358979323846;
// The filter spans this many output samples on each side; wider is sharper and slower.
constexpr double kOutputHalfWidth = 12;
// The pass band ends a little below the lower Nyquist frequency, where the window's roll-off
// has room.
constexpr double kCutoff = 0.92;
}  // namespace

AudioResampler::AudioResampler(int fromRate, int toRate)
    : from_(fromRate), to_(toRate), step_(static_cast<double>(fromRate) / toRate) {
  if (from_ == to_) return;
  const double scale = std::max(1.0, step_);  // going down, the filter widens with the ratio
  halfWidth_ = static_cast<int>(std::ceil(kOutputHalfWidth * scale));
  const double band = kCutoff / scale;  // cut-off in cycles per input sample, times two
  const int taps = 2 * halfWidth_ + 1;
  table_.resize(static_cast<std::size_t>(phases_) * static_cast<std::size_t>(taps));
  for (int p = 0; p < phases_; ++p) {
    const double fraction = static_cast<double>(p) / phases_;
    float* row = &table_[static_cast<std::size_t>(p) * static_cast<std::size_t>(taps)];
    double sum = 0;
    for (int j = -halfWidth_; j <= halfWidth_; ++j) {
      const double x = j - fraction;  // distance from the output's place, in input samples
      const double sinc = x == 0 ? 1.0 : std::sin(kPi * band * x) / (kPi * band * x);
      const double w = std::abs(x) >= halfWidth_ + 1 ? 0.0 : 0.5 + 0.5 * std::cos(kPi * x / (halfWidth_ + 1));
      row[j + halfWidth_] = static_cast<float>(band * sinc * w);
      sum += row[j + halfWidth_];
    }
    // Unit gain at every phase: a steady level stays that level.
    for (int j = 0; j < taps; ++j) row[j] = static_cast<float>(row[j] / sum);
  }
  // The first output sits on the first input sample, with silence before it.
  history_.assign(static_cast<std::size_t>(halfWidth_), 0.0f);
  position_ = halfWidth_;
}

void AudioResampler::push(std::span<const float> input, std::vector<float>& out) {
  if (from_ == to_) {
    out.insert(out.end(), input.begin(), input.end());
    return;
  }
  history_.insert(history_.end(), input.begin(), input.end());
  const int taps = 2 * halfWidth_ + 1;
  const auto available = static_cast<double>(history_.size());
  while (position_ + halfWidth_ < available) {
    auto base = static_cast<std::size_t>(position_);
    auto phase = static_cast<int>(std::lround((position_ - static_cast<double>(base)) * phases_));
    if (phase == phases_) {
      phase = 0;
      ++base;
      if (static_cast<double>(base) + halfWidth_ >= available) break;
    }
    const float* row = &table_[static_cast<std::size_t>(phase) * static_cast<std::size_t>(taps)];
    const float* x = &history_[base - static_cast<std::size_t>(halfWidth_)];
    float sum = 0;
    for (int j = 0; j < taps; ++j) sum += x[j] * row[j];
    out.push_back(sum);
    position_ += step_;
  }
  // Keep only what the next outputs still reach back to.
  const auto keepFrom = static_cast<std::size_t>(std::max(0.0, std::floor(position_) - halfWidth_));
  if (keepFrom > 0) {
    history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    position_ -= static_cast<double>(keepFrom);
  }
}

void AudioResampler::finish(std::vector<float>& out) {
  if (from_ == to_) return;
  const std::vector<float> silence(static_cast<std::size_t>(halfWidth_ + 1), 0.0f);
  push(silence, out);
}

}  // namespace kestro::platform
