// The recogniser's rate conversion on tones: what lies in the 16 kHz band keeps its level and
// frequency, what lies above it (which a 16 kHz stream cannot hold) is taken out instead of
// folding back into the speech band.

#include "platform/linux/audio_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestro::platform {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> tone(int rate, double frequency, double seconds, double level) {
  std::vector<float> out(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(level * std::sin(2 * kPi * frequency * static_cast<double>(i) / rate));
  return out;
}

// The level of `frequency` in the samples (the amplitude of its sine and cosine parts).
double levelAt(const std::vector<float>& samples, int rate, double frequency) {
  double s = 0, c = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double phase = 2 * kPi * frequency * static_cast<double>(i) / rate;
    s += samples[i] * std::sin(phase);
    c += samples[i] * std::cos(phase);
  }
  return 2 * std::sqrt(s * s + c * c) / static_cast<double>(samples.size());
}

double rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float v : samples) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST(AudioResampler, KeepsTheSpeechBandAndTakesOutWhatLiesAboveIt) {
  struct Case {
    int from;
    double frequency;
    double keptLevel;  // of 0.5 in
  } cases[] = {
      {48000, 1000, 0.5}, {44100, 1000, 0.5}, {44100, 3000, 0.5}, {48000, 6500, 0.5},
      {44100, 12000, 0}, {48000, 9000, 0}, {22050, 10000, 0}, {8000, 1000, 0.5},
  };
  for (const Case& c : cases) {
    AudioResampler resampler(c.from, 16000);
    const auto input = tone(c.from, c.frequency, 1.0, 0.5);
    std::vector<float> out;
    // In microphone-sized pieces, as the recogniser gets them.
    for (std::size_t at = 0; at < input.size(); at += 2048)
      resampler.push(std::span<const float>(input).subspan(at, std::min<std::size_t>(2048, input.size() - at)), out);
    resampler.finish(out);
    EXPECT_NEAR(static_cast<double>(out.size()), 16000, 40) << c.from << " Hz";
    // Judged away from the edges, where the filter starts and ends on silence.
    const std::vector<float> middle(out.begin() + 800, out.end() - 800);
    if (c.keptLevel > 0) {
      EXPECT_NEAR(levelAt(middle, 16000, c.frequency), c.keptLevel, 0.02) << c.from << " Hz, " << c.frequency << " Hz";
    } else {
      EXPECT_LT(rms(middle), 0.01) << c.from << " Hz, " << c.frequency << " Hz folded back";
    }
  }
  // The same rate passes untouched.
  AudioResampler same(16000, 16000);
  const auto input = tone(16000, 440, 0.1, 0.3);
  std::vector<float> out;
  same.push(input, out);
  EXPECT_EQ(out, input);
}

}  // namespace
}  // namespace kestro::platform
