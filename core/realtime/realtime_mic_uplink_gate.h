#pragma once
// Decides, chunk by chunk, whether the microphone carries speech worth streaming to the realtime
// model. It is fed each chunk's loudness (RMS on a full scale of 1.0) and follows the room: its
// thresholds come from the quietest chunk of the last one to two windows, after a short
// calibration during which a fixed floor applies. The gate opens on `openConsecutive` loud chunks
// in a row (the opening chunk is itself sent) and closes after `closeConsecutive` quiet chunks, or
// after `hardCloseConsecutive` chunks without a loud one whatever their level.
//
// A plain value: no locks, no allocation. Its owner serialises every call (the capture thread).

namespace kestro {

class RealtimeMicUplinkGate {
 public:
  RealtimeMicUplinkGate(double absoluteOpenFloor, double openMultiplier, double closeMultiplier, double floorCap,
                        double openThresholdCap, double relativeSpeechMultiplier, int openConsecutive,
                        int closeConsecutive, int hardCloseConsecutive, int windowSize, int calibrationTarget);
  // The realtime conversation's gate: 0.018 floor, ×3.2 / ×2.0 of a floor capped at 0.02, open
  // threshold capped at 0.045 unless ×1.5 of the raw floor is higher, 3 to open, 20 quiet or 46
  // without a loud one to close, windows of 64 chunks, 8 chunks of calibration.
  static RealtimeMicUplinkGate conversation();

  // Takes one chunk's level; true when this chunk belongs to the uplink (the gate's state after it).
  bool process(double rms);
  // Closes the gate and clears the three run counters; calibration and the floor windows stay.
  void reset();

  double openThreshold() const;
  double closeThreshold() const;
  double ambientFloor() const;
  double uncappedAmbientFloor() const;
  bool isCalibrated() const { return processedChunks_ >= calibrationTarget_; }

  bool isOpen() const { return isOpen_; }
  long long processedChunks() const { return processedChunks_; }
  int consecutiveLoud() const { return consecutiveLoud_; }
  int consecutiveQuietSinceOpen() const { return consecutiveQuietSinceOpen_; }
  int chunksSinceLoud() const { return chunksSinceLoud_; }
  int openConsecutive() const { return openConsecutive_; }
  int closeConsecutive() const { return closeConsecutive_; }
  int hardCloseConsecutive() const { return hardCloseConsecutive_; }
  int windowSize() const { return windowSize_; }
  int calibrationTarget() const { return calibrationTarget_; }

 private:
  void updateFloor(double rms);

  bool isOpen_ = false;
  long long processedChunks_ = 0;
  int consecutiveLoud_ = 0;
  int consecutiveQuietSinceOpen_ = 0;
  int chunksSinceLoud_ = 0;
  double currentWindowMin_;
  double previousWindowMin_;
  double uncappedCurrentWindowMin_;
  double uncappedPreviousWindowMin_;
  int windowFill_ = 0;

  double absoluteOpenFloor_;
  double openMultiplier_;
  double closeMultiplier_;
  double floorCap_;
  double openThresholdCap_;
  double relativeSpeechMultiplier_;
  int openConsecutive_;
  int closeConsecutive_;
  int hardCloseConsecutive_;
  int windowSize_;
  int calibrationTarget_;
};

}  // namespace kestro
