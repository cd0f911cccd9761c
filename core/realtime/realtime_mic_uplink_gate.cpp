/*
 * Turns a stream of loudness values into an open or closed gate. Each `process` call first feeds
 * the level into the floor windows, then compares it with thresholds derived from them, and last
 * moves the run counters that open or close the gate. The floor is kept twice, capped and raw,
 * because the two feed different parts of the open threshold.
 */
#include "core/realtime/realtime_mic_uplink_gate.h"

#include <algorithm>
#include <limits>

namespace kestro {
namespace {

// An empty window's minimum; a floor that still holds it reads as 0.
constexpr double kEmpty = std::numeric_limits<double>::max();

// With one window empty, the other one's minimum wins, since `kEmpty` is the largest double.
double floorOf(double a, double b) {
  const double floor = std::min(a, b);
  return floor == kEmpty ? 0.0 : floor;
}

}  // namespace

// The limits keep the later arithmetic consistent: the open cap is never below the floor, and the
// hard close never comes before the quiet close.
RealtimeMicUplinkGate::RealtimeMicUplinkGate(double absoluteOpenFloor, double openMultiplier, double closeMultiplier,
                                             double floorCap, double openThresholdCap, double relativeSpeechMultiplier,
                                             int openConsecutive, int closeConsecutive, int hardCloseConsecutive,
                                             int windowSize, int calibrationTarget)
    : currentWindowMin_(kEmpty),
      previousWindowMin_(kEmpty),
      uncappedCurrentWindowMin_(kEmpty),
      uncappedPreviousWindowMin_(kEmpty),
      absoluteOpenFloor_(absoluteOpenFloor),
      openMultiplier_(openMultiplier),
      closeMultiplier_(closeMultiplier),
      floorCap_(floorCap),
      openThresholdCap_(std::max(openThresholdCap, absoluteOpenFloor)),
      relativeSpeechMultiplier_(std::max(relativeSpeechMultiplier, 1.0)),
      openConsecutive_(std::max(openConsecutive, 1)),
      closeConsecutive_(std::max(closeConsecutive, 1)),
      hardCloseConsecutive_(std::max(hardCloseConsecutive, std::max(closeConsecutive, 1))),
      windowSize_(std::max(windowSize, 4)),
      calibrationTarget_(std::max(calibrationTarget, 1)) {}

RealtimeMicUplinkGate RealtimeMicUplinkGate::conversation() {
  return RealtimeMicUplinkGate(0.018, 3.2, 2.0, 0.02, 0.045, 1.5, 3, 20, 46, 64, 8);
}

void RealtimeMicUplinkGate::updateFloor(double rms) {
  ++processedChunks_;
  currentWindowMin_ = std::min(currentWindowMin_, std::min(floorCap_, rms));
  uncappedCurrentWindowMin_ = std::min(uncappedCurrentWindowMin_, rms);
  // A full window moves to the previous slot and the one before it is dropped. A lower level
  // counts at once, while a rise shows only when the last window with the old minimum has gone.
  if (++windowFill_ >= windowSize_) {
    previousWindowMin_ = currentWindowMin_;
    uncappedPreviousWindowMin_ = uncappedCurrentWindowMin_;
    currentWindowMin_ = kEmpty;
    uncappedCurrentWindowMin_ = kEmpty;
    windowFill_ = 0;
  }
}

double RealtimeMicUplinkGate::ambientFloor() const { return floorOf(currentWindowMin_, previousWindowMin_); }

double RealtimeMicUplinkGate::uncappedAmbientFloor() const {
  return floorOf(uncappedCurrentWindowMin_, uncappedPreviousWindowMin_);
}

// In a room at 0.03 the capped floor is 0.02, so 3.2 × 0.02 = 0.064 is cut to 0.045, and 1.5 ×
// 0.03 gives 0.045 as well. At 0.05 the raw floor wins with 0.075.
double RealtimeMicUplinkGate::openThreshold() const {
  if (!isCalibrated()) return absoluteOpenFloor_;
  const double relative = std::max(absoluteOpenFloor_, openMultiplier_ * ambientFloor());
  const double capped = std::min(relative, openThresholdCap_);
  return std::max(capped, relativeSpeechMultiplier_ * uncappedAmbientFloor());
}

double RealtimeMicUplinkGate::closeThreshold() const {
  if (!isCalibrated()) return absoluteOpenFloor_;
  // The outer minimum keeps the close threshold from rising above the open one. In a quiet room
  // 0.7 × 0.018 = 0.0126 applies.
  return std::min(std::max(0.7 * absoluteOpenFloor_, closeMultiplier_ * ambientFloor()), openThreshold());
}

bool RealtimeMicUplinkGate::process(double rms) {
  // This comes first, so the chunk that completes calibration is already judged by the calibrated
  // thresholds.
  updateFloor(rms);
  const bool wasOpen = isOpen_;
  if (rms >= openThreshold()) {
    ++consecutiveLoud_;
    consecutiveQuietSinceOpen_ = 0;
    chunksSinceLoud_ = 0;
    if (wasOpen) return true;
    if (consecutiveLoud_ >= openConsecutive_) {
      isOpen_ = true;
      return true;
    }
    return false;
  }
  consecutiveLoud_ = 0;
  // This also counts while the gate is closed; the loud chunk that opens it sets the count back to
  // 0.
  ++chunksSinceLoud_;
  if (!wasOpen) return false;
  // A level between the thresholds leaves the quiet count as it is and moves only
  // `chunksSinceLoud_`.
  if (rms < closeThreshold()) ++consecutiveQuietSinceOpen_;
  if (consecutiveQuietSinceOpen_ >= closeConsecutive_ || chunksSinceLoud_ >= hardCloseConsecutive_) {
    isOpen_ = false;
    consecutiveQuietSinceOpen_ = 0;
    return false;
  }
  return true;
}

void RealtimeMicUplinkGate::reset() {
  isOpen_ = false;
  consecutiveLoud_ = 0;
  consecutiveQuietSinceOpen_ = 0;
  chunksSinceLoud_ = 0;
}

}  // namespace kestro
