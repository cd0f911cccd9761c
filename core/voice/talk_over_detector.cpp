#include "core/voice/talk_over_detector.h"

#include <algorithm>

namespace kestro {

namespace {

// Below this the voice plays nothing a microphone could hear back.
constexpr double kSilentVoice = 1e-4;

}  // namespace

TalkOverDetector::TalkOverDetector(double overEcho, int consecutive, int learningBuffers, double voiceHold,
                                   double speechFloor)
    : overEcho_(overEcho),
      consecutive_(consecutive),
      learningBuffers_(learningBuffers),
      voiceHold_(voiceHold),
      speechFloor_(speechFloor) {}

double TalkOverDetector::threshold() const {
  return std::max(speechFloor_, overEcho_ * echoFraction_ * voiceLevel_);
}

bool TalkOverDetector::process(double micRMS, double voiceRMS) {
  if (heard_) return true;
  voiceLevel_ = std::max(voiceRMS, voiceLevel_ * voiceHold_);
  const double fraction = voiceLevel_ > kSilentVoice ? micRMS / voiceLevel_ : 0;
  if (learnt_ < learningBuffers_) {
    // The start of the voice: what comes back is its echo, the largest part of it the measure.
    if (voiceLevel_ > kSilentVoice) {
      echoFraction_ = std::max(echoFraction_, fraction);
      ++learnt_;
    }
    return false;
  }
  if (micRMS >= threshold()) {
    if (++loudInARow_ >= consecutive_) heard_ = true;
    return heard_;
  }
  loudInARow_ = 0;
  // Nobody talks in this buffer, and the voice plays: it tells what the echo is now. The measure
  // keeps to the loud end of what comes back (a word's start reaches the microphone a moment
  // after it was played), so it rises at once and falls slowly, as a canceller learns the room.
  if (voiceRMS > kSilentVoice) {
    echoFraction_ = fraction > echoFraction_ ? (echoFraction_ + fraction) / 2 : echoFraction_ * 0.95 + fraction * 0.05;
  }
  return false;
}

void TalkOverDetector::reset() {
  voiceLevel_ = 0;
  echoFraction_ = 0;
  learnt_ = 0;
  loudInARow_ = 0;
  heard_ = false;
}

}  // namespace kestro
