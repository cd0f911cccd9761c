/*
 * Holds the times of the taps in the current sequence: each new tap is measured against the last
 * one, then the first, and restarts, extends or completes the list.
 */
#include "core/voice/tap_sequence_detector.h"

#include <algorithm>

namespace kestro {

namespace {
double secondsBetween(TapSequenceDetector::Time from, TapSequenceDetector::Time to) {
  return std::chrono::duration<double>(to - from).count();
}
}  // namespace

TapSequenceDetector::TapSequenceDetector(int requiredCount, double maxInterTapInterval, double sequenceTimeout)
    : requiredCount_(std::max(requiredCount, 2)),
      maxInterTapInterval_(maxInterTapInterval),
      sequenceTimeout_(sequenceTimeout) {}

bool TapSequenceDetector::registerTap(Time at) {
  if (!tapTimes_.empty() && secondsBetween(tapTimes_.back(), at) > maxInterTapInterval_) {
    tapTimes_.assign(1, at);
    return false;
  }
  // With windows of 0.4 and 1.0 and five taps required, taps at 0, 0.35, 0.7 and 1.05 pass each
  // gap test, yet the fourth starts over here.
  if (!tapTimes_.empty() && secondsBetween(tapTimes_.front(), at) > sequenceTimeout_) {
    tapTimes_.assign(1, at);
    return false;
  }
  tapTimes_.push_back(at);
  if (static_cast<int>(tapTimes_.size()) < requiredCount_) return false;
  tapTimes_.clear();
  return true;
}

}  // namespace kestro
