#pragma once
// A reusable detector of n quick taps: each tap must follow the previous one within an inter-tap
// window, and the whole sequence must fit a sequence window. Both tests are strict: a gap equal
// to a window still continues the sequence. A tap that breaks a window is not lost; it starts
// the next sequence.

#include <chrono>
#include <vector>

namespace kestro {

class TapSequenceDetector {
 public:
  using Time = std::chrono::system_clock::time_point;

  // A count below 2 is raised to 2; the windows (seconds) are kept as given.
  TapSequenceDetector(int requiredCount, double maxInterTapInterval, double sequenceTimeout);

  // True exactly when this tap completes a sequence (the list is then empty again).
  bool registerTap(Time at);
  void reset() { tapTimes_.clear(); }

  int requiredCount() const { return requiredCount_; }
  double maxInterTapInterval() const { return maxInterTapInterval_; }
  double sequenceTimeout() const { return sequenceTimeout_; }
  const std::vector<Time>& tapTimes() const { return tapTimes_; }

 private:
  int requiredCount_;
  double maxInterTapInterval_;
  double sequenceTimeout_;
  std::vector<Time> tapTimes_;
};

}  // namespace kestro
