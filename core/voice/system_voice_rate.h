#pragma once
// The system voice's speaking rate: the speech-speed setting (0.8...1.3) maps to a rate between
// 0.40 and 0.55, where 0.5 is the synthesizer's normal pace, and the rate to words per minute.

namespace kestro::SystemVoiceRate {

// Words per minute of the synthesizer at rate 0.5.
inline constexpr int normalWordsPerMinute = 175;

// speed below 1.3: t = 2 (max(speed, 0.8) − 0.8), else t = 1; rate = 0.4 + 0.15 t, in single
// precision. 0.8 gives 0.40, 1.0 gives 0.46, 1.3 and above 0.55.
inline float rate(double speed) {
  const float t = speed < 1.3 ? 2.0f * (static_cast<float>(speed < 0.8 ? 0.8 : speed) - 0.8f) : 1.0f;
  return t * 0.15f + 0.4f;
}

// Proportional to the rate: 0.40 is 140 words a minute, 0.55 about 193.
inline int wordsPerMinute(float rate) {
  return static_cast<int>(static_cast<float>(normalWordsPerMinute) * rate / 0.5f + 0.5f);
}

}  // namespace kestro::SystemVoiceRate
