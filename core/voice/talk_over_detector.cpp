#include "core/voice/talk_over_detector.h"

#include <algorithm>

namespace kestro {

namespace {

// Below this the voice plays nothing a microphone could hear back.
constexpr double kSilentVoice = 1e-3;

}  // namespace

namespace {

// Keeps the newest entries that span `seconds` (one at least).
void keepSpan(std::deque<std::pair<double, double>>& entries, double seconds) {
  double span = 0;
  for (const auto& entry : entries) span += entry.second;
  while (entries.size() > 1 && span - entries.front().second >= seconds) {
    span -= entries.front().second;
    entries.pop_front();
  }
}

double loudest(const std::deque<std::pair<double, double>>& entries) {
  double most = 0;
  for (const auto& entry : entries) most = std::max(most, entry.first);
  return most;
}

}  // namespace

bool TalkOverDetector::process(double micRMS, double voiceRMS, double seconds) {
  if (heard_) return true;
  voice_.emplace_back(voiceRMS, seconds);
  keepSpan(voice_, tuning_.echoWindow);
  const double recentVoice = loudest(voice_);
  const bool voicePlays = recentVoice > kSilentVoice;
  const double fraction = voicePlays ? micRMS / recentVoice : 0;

  if (learnt_ < tuning_.learnSeconds) {
    // The start of the voice: what comes back is its echo, the largest part of it the measure.
    if (voicePlays) {
      firstEcho_ = std::max(firstEcho_, fraction);
      echoFraction_ = firstEcho_;
      echoes_.emplace_back(fraction, seconds);
      learnt_ += seconds;
    }
    threshold_ = 0;
    return false;
  }
  keepSpan(echoes_, tuning_.echoMemory);
  echoFraction_ = echoes_.empty() ? firstEcho_ : std::min(firstEcho_, loudest(echoes_));
  threshold_ = std::max(tuning_.speechFloor, tuning_.overEcho * echoFraction_ * recentVoice);
  if (micRMS >= threshold_) {
    talking_ += seconds;
    ++talkingBuffers_;
    heard_ = talking_ >= tuning_.talkSeconds && talkingBuffers_ >= 2;
    return heard_;
  }
  talking_ = 0;
  talkingBuffers_ = 0;
  // Nobody talks in this buffer (a fifth above the measure at most): it tells what comes back of
  // the voice now.
  if (voicePlays && fraction <= echoFraction_ * 1.2) echoes_.emplace_back(fraction, seconds);
  return false;
}

void TalkOverDetector::reset() {
  voice_.clear();
  echoes_.clear();
  firstEcho_ = 0;
  echoFraction_ = 0;
  learnt_ = 0;
  talking_ = 0;
  talkingBuffers_ = 0;
  threshold_ = 0;
  heard_ = false;
}

}  // namespace kestro
