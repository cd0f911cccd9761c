#pragma once
// A level gate that opens on speech close to the microphone. It first calibrates to the room
// (the ambient level of its first buffers, then following a slowly changing room with quiet
// buffers only, so speech never raises it), then opens after a few loud buffers in a row and
// never closes by itself; a long enough run of quiet buffers after opening marks the near-field
// turn as ended. Levels are root-mean-square amplitudes of float samples (full scale 1.0).

namespace kestro {

class SpeechNearFieldGate {
 public:
  // The command listener's constants: 12, 7.5, 3, 0.06, 40.
  SpeechNearFieldGate(int ambientCalibrationTarget, double speechGateAmbientMultiplier, int speechGateOpenConsecutive,
                      double quietFloor, int turnEndQuietConsecutive);

  // One buffer's level.
  void process(double rms);
  // max(ambient × multiplier, 2 × quiet floor), never below 0.018: 0.12 in a silent room.
  double threshold() const;
  // max(ambient × 4.5, 2.2 × quiet floor), never below 0.022.
  double submitPeakMinimum() const;
  bool isCalibrated() const { return ambientCalibrationSamples_ >= ambientCalibrationTarget_; }
  // True with `bypass`; otherwise only once calibrated and open.
  bool shouldFeedRecognizer(bool bypass) const;
  // The words are still coming: the quiet run after opening starts over.
  void noteTranscriptStillGrowing();
  // Everything back to the start, calibration included.
  void reset();

  double ambientNoiseRMS() const { return ambientNoiseRMS_; }
  int ambientCalibrationSamples() const { return ambientCalibrationSamples_; }
  bool userSpeechGateOpen() const { return userSpeechGateOpen_; }
  int speechGateConsecutiveLoud() const { return speechGateConsecutiveLoud_; }
  bool userNearFieldTurnEnded() const { return userNearFieldTurnEnded_; }
  int consecutiveQuietAfterOpen() const { return consecutiveQuietAfterOpen_; }
  int turnEndQuietConsecutive() const { return turnEndQuietConsecutive_; }

 private:
  double ambientNoiseRMS_ = 0;
  int ambientCalibrationSamples_ = 0;
  bool userSpeechGateOpen_ = false;
  int speechGateConsecutiveLoud_ = 0;
  bool userNearFieldTurnEnded_ = false;
  int consecutiveQuietAfterOpen_ = 0;
  int ambientCalibrationTarget_;
  double speechGateAmbientMultiplier_;
  int speechGateOpenConsecutive_;
  double quietFloor_;
  int turnEndQuietConsecutive_;
};

}  // namespace kestro
