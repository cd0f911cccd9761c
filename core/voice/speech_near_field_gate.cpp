/*
 * Judges each buffer's level against a threshold tied to the room's noise to tell when close
 * speech starts and when it has ended. Buffers go through process() in order, and none is judged
 * loud or quiet until calibration is complete.
 */
#include "core/voice/speech_near_field_gate.h"

#include <algorithm>

namespace kestro {

SpeechNearFieldGate::SpeechNearFieldGate(int ambientCalibrationTarget, double speechGateAmbientMultiplier,
                                         int speechGateOpenConsecutive, double quietFloor,
                                         int turnEndQuietConsecutive)
    : ambientCalibrationTarget_(ambientCalibrationTarget),
      speechGateAmbientMultiplier_(speechGateAmbientMultiplier),
      speechGateOpenConsecutive_(speechGateOpenConsecutive),
      quietFloor_(quietFloor),
      turnEndQuietConsecutive_(turnEndQuietConsecutive) {}

double SpeechNearFieldGate::threshold() const {
  // With the listener's 7.5 and 0.06, the 0.12 from the quiet floor holds until the ambient level
  // passes 0.016.
  return std::max({ambientNoiseRMS_ * speechGateAmbientMultiplier_, 2 * quietFloor_, 0.018});
}

double SpeechNearFieldGate::submitPeakMinimum() const {
  return std::max({ambientNoiseRMS_ * 4.5, quietFloor_ * 2.2, 0.022});
}

void SpeechNearFieldGate::process(double rms) {
  // The first buffer sets the level outright, however loud it is. With a target of 12, eleven
  // buffers return early and the twelfth is the first to be judged.
  if (ambientCalibrationSamples_ == 0) {
    ambientNoiseRMS_ = rms;
    ambientCalibrationSamples_ = 1;
    if (ambientCalibrationTarget_ > 1) return;
  } else {
    // Only quiet buffers move the room's level: speech never raises it.
    if (rms <= std::max(ambientNoiseRMS_ * 1.25, quietFloor_ * 0.8))
      ambientNoiseRMS_ = rms * 0.12 + ambientNoiseRMS_ * 0.88;
    // A buffer too loud to move the level still counts towards calibration.
    if (ambientCalibrationSamples_ < ambientCalibrationTarget_) {
      ++ambientCalibrationSamples_;
      if (ambientCalibrationSamples_ < ambientCalibrationTarget_) return;
    }
  }
  if (rms >= threshold()) {
    ++speechGateConsecutiveLoud_;
    if (speechGateConsecutiveLoud_ >= speechGateOpenConsecutive_) userSpeechGateOpen_ = true;
    // A single loud buffer restarts the quiet run and also revokes a turn end already marked.
    consecutiveQuietAfterOpen_ = 0;
    userNearFieldTurnEnded_ = false;
  } else {
    speechGateConsecutiveLoud_ = 0;
    if (userSpeechGateOpen_ && !userNearFieldTurnEnded_) {
      ++consecutiveQuietAfterOpen_;
      if (consecutiveQuietAfterOpen_ >= turnEndQuietConsecutive_) userNearFieldTurnEnded_ = true;
    }
  }
}

bool SpeechNearFieldGate::shouldFeedRecognizer(bool bypass) const {
  if (bypass) return true;
  return isCalibrated() && userSpeechGateOpen_;
}

void SpeechNearFieldGate::noteTranscriptStillGrowing() {
  // The gate stays open, but ending the turn again takes a full new quiet run.
  userNearFieldTurnEnded_ = false;
  consecutiveQuietAfterOpen_ = 0;
}

void SpeechNearFieldGate::reset() {
  ambientNoiseRMS_ = 0;
  ambientCalibrationSamples_ = 0;
  userSpeechGateOpen_ = false;
  speechGateConsecutiveLoud_ = 0;
  userNearFieldTurnEnded_ = false;
  consecutiveQuietAfterOpen_ = 0;
}

}  // namespace kestro
