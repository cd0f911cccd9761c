#pragma once
// The interface's five sound cues are not sound files: each is one or two sine beeps rendered
// at 44,100 samples a second (mono, 16-bit), with a 220-sample attack and a linear release,
// peaking at 0.6 of full scale, and wrapped in a RIFF/WAVE file.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::SoundCueWave {

enum class Cue { wake, thinking, done, error, confirm };
inline constexpr std::array<Cue, 5> allCues{Cue::wake, Cue::thinking, Cue::done, Cue::error, Cue::confirm};
inline constexpr int sampleRate = 44'100;

struct Tone {
  double frequency = 0;  // hertz
  double duration = 0;   // seconds
};

// "wake", "thinking", "done", "error", "confirm".
std::string_view name(Cue cue);
// The cue's tones in playing order.
std::vector<Tone> tones(Cue cue);
// One tone's samples: phase 0 at the start, linear attack over 220 samples, linear release over
// min(0.6 d, 0.05 s), truncated toward zero.
std::vector<std::int16_t> renderTone(const Tone& tone);
// The tones back to back, no gap.
std::vector<std::int16_t> samples(Cue cue);
// The 44-byte header (PCM, one channel, 44,100 Hz, 16 bits) and the samples, little-endian.
std::string wavData(const std::vector<std::int16_t>& samples);
// wavData(samples(cue)).
std::string renderWAV(Cue cue);

}  // namespace kestro::SoundCueWave
