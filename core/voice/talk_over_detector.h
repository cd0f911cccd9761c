#pragma once
// Whether the user talks over the assistant's own voice, from each microphone buffer's level
// (after echo cancellation, where it runs) and the loudest level the voice played meanwhile.
//
// The microphone hears the voice back at some fraction of what is played: the echo path, and
// what the canceller left of it. That fraction is learnt from the first buffers of the voice
// (nobody answers a sentence before hearing its start) and then from every buffer nobody talks
// in, keeping to the loud end of what comes back; the voice's level is held for a while after it
// falls, so a word's echo still arriving is not taken for the user. The user talks
// over the voice when the microphone stands well above the echo that fraction predicts, and
// above the level speech needs, for a few buffers in a row. A microphone that hears the voice as
// loud as it is played (no canceller on a loopback) needs a user far louder than the voice: the
// detector errs on the side of letting the voice finish.

namespace kestro {

class TalkOverDetector {
 public:
  // The command listener's constants: 4, 3, 3, 0.8, 0.02.
  TalkOverDetector(double overEcho, int consecutive, int learningBuffers, double voiceHold, double speechFloor);

  // One buffer: the microphone's level and the loudest level the voice played since the last
  // buffer. True from the buffer the user is heard talking over the voice until reset().
  bool process(double micRMS, double voiceRMS);
  void reset();

  bool heard() const { return heard_; }
  // The learnt fraction of the voice that comes back at the microphone (0 before any buffer).
  double echoFraction() const { return echoFraction_; }
  // The level the microphone must stand above now.
  double threshold() const;

 private:
  double overEcho_;
  int consecutive_;
  int learningBuffers_;
  double voiceHold_;
  double speechFloor_;

  double voiceLevel_ = 0;  // held, decaying
  double echoFraction_ = 0;
  int learnt_ = 0;
  int loudInARow_ = 0;
  bool heard_ = false;
};

}  // namespace kestro
