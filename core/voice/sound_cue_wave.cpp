/*
 * Turns a cue into the bytes of a WAV file: the cue selects its tones, each tone is rendered to
 * samples, the samples are joined, and a header goes in front. Nothing is cached, so each call
 * computes the sound again.
 */
#include "core/voice/sound_cue_wave.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestro::SoundCueWave {

std::string_view name(Cue cue) {
  switch (cue) {
    case Cue::wake: return "wake";
    case Cue::thinking: return "thinking";
    case Cue::done: return "done";
    case Cue::error: return "error";
    case Cue::confirm: return "confirm";
  }
  return "";
}

std::vector<Tone> tones(Cue cue) {
  switch (cue) {
    case Cue::wake: return {{587.33, 0.08}, {880.0, 0.10}};
    case Cue::thinking: return {{440.0, 0.07}};
    case Cue::done: return {{659.25, 0.08}, {987.77, 0.12}};
    case Cue::error: return {{440.0, 0.10}, {311.13, 0.14}};
    case Cue::confirm: return {{698.46, 0.10}};
  }
  return {};
}

std::vector<std::int16_t> renderTone(const Tone& tone) {
  // The count is truncated: 0.08 s gives 3,528 samples.
  const auto n = static_cast<long>(tone.duration * sampleRate);
  if (n < 1) return {};
  // A tone of 0.08 s releases over 60 % of its length, 2,116 samples; one of 0.10 s reaches the
  // 0.05 s cap, 2,205 samples.
  const long release = std::max(1L, static_cast<long>(std::min(tone.duration * 0.6, 0.05) * sampleRate));
  std::vector<std::int16_t> out(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) {
    const double s = std::sin(2 * std::numbers::pi * tone.frequency * static_cast<double>(i) / sampleRate);
    double envelope = 1;
    // The envelope starts at 0 and falls to 1/release on the last sample, so joined tones meet
    // near silence and do not click.
    if (i < 220) {
      envelope = static_cast<double>(i) / 220;
    } else if (i > n - release) {
      envelope = static_cast<double>(n - i) / static_cast<double>(release);
    }
    out[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(envelope * s * 0.6 * 32767);
  }
  return out;
}

std::vector<std::int16_t> samples(Cue cue) {
  std::vector<std::int16_t> out;
  for (const Tone& tone : tones(cue)) {
    const std::vector<std::int16_t> part = renderTone(tone);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

namespace {

// Shifting writes the lowest byte first whatever the byte order of the machine.
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

}  // namespace

std::string wavData(const std::vector<std::int16_t>& samples) {
  const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + dataSize);
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes, hence 36 and not 44.
  put32(out, 36 + dataSize);
  out += "WAVE";
  out += "fmt ";
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, sampleRate);
  // Bytes per second: 44,100 frames of 2 bytes, 88,200.
  put32(out, sampleRate * 2);
  put16(out, 2);
  put16(out, 16);
  out += "data";
  put32(out, dataSize);
  // The cast keeps the bit pattern, so -1 is written as FF FF.
  for (const std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
  return out;
}

std::string renderWAV(Cue cue) { return wavData(samples(cue)); }

}  // namespace kestro::SoundCueWave
