#pragma once
// When is a spoken command finished? Small pure policies over recogniser text alone; the caller
// passes the time in where one is needed.
//
// - CommandTranscriptSubmitReadiness: does the command end in a word that promises more ("the",
//   "open", "please")?
// - CommandRecognitionEndDecision: the recogniser ended with an error: submit, restart or ignore?
// - CommandTranscriptEndDetector, CommandTranscriptTurnEnder: follow successive partial
//   hypotheses and tell when one that had stood still long enough grows again.
// - normalizedForStability: the form in which two hypotheses count as the same.

#include <string>
#include <string_view>
#include <variant>

namespace kestro {

// Trimmed of white space and line breaks, lower-cased, diacritics folded.
std::string normalizedForStability(std::string_view text);

enum class CommandRecognitionEndAction { submitTranscript, restartRecognition, ignore };
// The case name.
std::string_view rawValue(CommandRecognitionEndAction action);

namespace CommandRecognitionEndDecision {
// Cancellations are the program's own: ignored. A no-speech end with a usable command submits
// it; anything else restarts.
CommandRecognitionEndAction decide(bool hasUsableTranscript, bool isNoSpeechEnd, bool isCancellation);
}  // namespace CommandRecognitionEndDecision

namespace CommandTranscriptSubmitReadiness {
// True when the text (lower-cased, diacritics folded, cut into [a-z0-9'] tokens) is empty or its
// last token is one of 36 dangling endings.
bool looksIncomplete(std::string_view text);
}  // namespace CommandTranscriptSubmitReadiness

class CommandTranscriptEndDetector {
 public:
  struct AppendedAfterStable {
    std::string stableRaw;
    friend bool operator==(const AppendedAfterStable&, const AppendedAfterStable&) = default;
  };
  struct Unchanged {
    friend bool operator==(const Unchanged&, const Unchanged&) = default;
  };
  struct Changed {
    friend bool operator==(const Changed&, const Changed&) = default;
  };
  using Outcome = std::variant<AppendedAfterStable, Unchanged, Changed>;

  // The listener's: 0.55 s, 10 characters, 1 token.
  CommandTranscriptEndDetector(double minStableInterval, int minStableLength, int minExtensionTokens);

  Outcome ingest(std::string_view raw, std::string_view normalized, double now);
  void reset();

  const std::string& lastNormalized() const { return lastNormalized_; }
  const std::string& lastRaw() const { return lastRaw_; }
  double lastChangeTime() const { return lastChangeTime_; }
  double minStableInterval() const { return minStableInterval_; }
  int minStableLength() const { return minStableLength_; }
  int minExtensionTokens() const { return minExtensionTokens_; }

 private:
  std::string lastNormalized_;
  std::string lastRaw_;
  double lastChangeTime_ = 0;
  double minStableInterval_;
  int minStableLength_;
  int minExtensionTokens_;
};

class CommandTranscriptTurnEnder {
 public:
  struct StableBreak {
    std::string stableRaw;
    friend bool operator==(const StableBreak&, const StableBreak&) = default;
  };
  using Unchanged = CommandTranscriptEndDetector::Unchanged;
  using Changed = CommandTranscriptEndDetector::Changed;
  using Outcome = std::variant<StableBreak, Unchanged, Changed>;

  // The listener's: 0.55 s, 10 characters.
  CommandTranscriptTurnEnder(double minStableBeforeBreak, int minStableLength);

  Outcome ingest(std::string_view raw, std::string_view normalized, double now);
  void reset();

  const std::string& lastNormalized() const { return lastNormalized_; }
  const std::string& lastRaw() const { return lastRaw_; }
  double lastChangeTime() const { return lastChangeTime_; }

 private:
  std::string lastNormalized_;
  std::string lastRaw_;
  double lastChangeTime_ = 0;
  double minStableBeforeBreak_;
  int minStableLength_;
};

}  // namespace kestro
