#pragma once
// Whether the user talks over the assistant's own voice, from each microphone buffer's level
// (after echo cancellation, where it runs) and the loudest level the voice played meanwhile.
//
// The microphone hears the voice back a little later (the output's buffer, the input's), at some
// fraction of what was played: the echo path, and what a canceller left of it. The echo is
// predicted from the loudest the voice played within the last moment (`echoWindow` seconds,
// longer than that delay) times that fraction: the largest fraction seen in the voice's first half
// second (nobody answers a sentence before hearing its start, and what comes back then is echo),
// or the largest seen since in the last `echoMemory` seconds of voice, whichever is less, so that
// a canceller converging lowers it. Only buffers close to the prediction count as echo: one well
// above it may be the user beginning, and must not raise the measure the user is judged against.
// The user talks over the voice when the microphone stands `overEcho` times above the predicted
// echo, and above the level speech needs, for `talkSeconds` in a row (two buffers at least): a
// canceller that holds the user back while the voice plays lets only their first syllable through
// at full strength, and the voice stops for it. Where the microphone hears the voice as loud as it
// is played (a loopback without a canceller), only a user clearly louder than the voice is heard:
// the detector errs on the side of letting the voice finish.

#include <deque>

namespace kestro {

class TalkOverDetector {
 public:
  struct Tuning {
    double overEcho = 1.5;
    double talkSeconds = 0.08;
    double learnSeconds = 0.5;
    double echoWindow = 0.2;
    double echoMemory = 1.0;
    double speechFloor = 0.02;
  };
  explicit TalkOverDetector(Tuning tuning) : tuning_(tuning) {}
  TalkOverDetector() : TalkOverDetector(Tuning{}) {}

  // One buffer of `seconds`: the microphone's level and the loudest level the voice played since
  // the last buffer. True from the buffer the user is heard talking over the voice until reset().
  bool process(double micRMS, double voiceRMS, double seconds);
  void reset();

  bool heard() const { return heard_; }
  // The learnt fraction of the voice that comes back at the microphone (0 before any buffer).
  double echoFraction() const { return echoFraction_; }
  // The level the microphone stood against in the last buffer.
  double threshold() const { return threshold_; }

 private:
  Tuning tuning_;
  // (level, seconds), newest last: the voice over the echo window; the fractions of the buffers
  // nobody talked in, over the echo memory.
  std::deque<std::pair<double, double>> voice_;
  std::deque<std::pair<double, double>> echoes_;
  double firstEcho_ = 0;  // the largest fraction of the voice's first half second
  double echoFraction_ = 0;
  double learnt_ = 0;  // seconds of voice learnt from
  double talking_ = 0;  // seconds in a row above the echo
  int talkingBuffers_ = 0;
  double threshold_ = 0;
  bool heard_ = false;
};

}  // namespace kestro
