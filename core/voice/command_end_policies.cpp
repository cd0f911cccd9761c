#include "core/voice/command_end_policies.h"

#include <array>
#include <set>
#include <vector>

#include "core/text/text.h"

namespace kestro {

namespace {

bool isAsciiLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Runs of bytes outside the kept set become one separator; non-ASCII bytes are never kept.
template <class Keep>
std::vector<std::string> asciiTokens(std::string_view text, Keep keep) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : text) {
    if (keep(c)) {
      current.push_back(c);
    } else if (!current.empty()) {
      tokens.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

const std::set<std::string>& danglingEndings() {
  static const std::set<std::string> endings = {
      "a",    "an",   "the",  "to",   "in",   "on",   "at",   "for",   "of",    "and",   "or",  "open",
      "launch", "run", "find", "search", "type", "play", "close", "start", "show", "tell", "text", "send",
      "turn", "set",  "check", "look", "what", "how",  "my",   "go",    "please", "can",  "you", "with"};
  return endings;
}

// The shared step of both trackers: is `n` a growth of the last hypothesis after it stood
// still long enough? Fills the added tail.
bool isGrowthAfterStable(const std::string& last, const std::string& n, double lastChangeTime, double now,
                         double minInterval, int minLength, std::string* tail) {
  if (last.empty()) return false;
  const std::size_t lastCount = text::characterCount(last);
  if (text::characterCount(n) <= lastCount) return false;
  if (text::prefix(n, lastCount) != last) return false;
  if (static_cast<int>(lastCount) < minLength) return false;
  if (now - lastChangeTime < minInterval) return false;
  if (tail) *tail = text::slice(n, lastCount);
  return true;
}

// The last hypothesis both trackers keep.
struct TrackedTranscript {
  std::string& lastNormalized;
  std::string& lastRaw;
  double& lastChangeTime;

  void clear() {
    lastNormalized.clear();
    lastRaw.clear();
    lastChangeTime = 0;
  }

  // A hypothesis under two characters starts over and an unchanged one changes nothing; any
  // other becomes the last change, with the outcome `judge` gives it against the one before.
  template <typename Outcome, typename Judge>
  Outcome ingest(std::string_view raw, std::string_view normalized, double now, const Judge& judge) {
    std::string n = text::trimmed(normalized);
    if (text::characterCount(n) < 2) {
      clear();
      return CommandTranscriptEndDetector::Unchanged{};
    }
    if (n == lastNormalized) return CommandTranscriptEndDetector::Unchanged{};
    Outcome outcome = judge(n);
    lastNormalized = std::move(n);
    lastRaw = std::string(raw);
    lastChangeTime = now;
    return outcome;
  }
};

}  // namespace

std::string normalizedForStability(std::string_view text) {
  return text::withoutDiacritics(text::lowercased(text::trimmed(text)));
}

std::string_view rawValue(CommandRecognitionEndAction action) {
  switch (action) {
    case CommandRecognitionEndAction::submitTranscript: return "submitTranscript";
    case CommandRecognitionEndAction::restartRecognition: return "restartRecognition";
    case CommandRecognitionEndAction::ignore: return "ignore";
  }
  return "ignore";
}

CommandRecognitionEndAction CommandRecognitionEndDecision::decide(bool hasUsableTranscript, bool isNoSpeechEnd,
                                                                  bool isCancellation) {
  if (isCancellation) return CommandRecognitionEndAction::ignore;
  if (hasUsableTranscript && isNoSpeechEnd) return CommandRecognitionEndAction::submitTranscript;
  return CommandRecognitionEndAction::restartRecognition;
}

bool CommandTranscriptSubmitReadiness::looksIncomplete(std::string_view raw) {
  const std::string trimmedText = text::trimmed(raw);
  if (trimmedText.empty()) return true;
  const std::string folded = text::withoutDiacritics(text::lowercased(trimmedText));
  const auto tokens = asciiTokens(folded, [](char c) { return isAsciiLowerOrDigit(c) || c == '\''; });
  if (tokens.empty()) return true;
  return danglingEndings().contains(tokens.back());
}

CommandTranscriptEndDetector::CommandTranscriptEndDetector(double minStableInterval, int minStableLength,
                                                           int minExtensionTokens)
    : minStableInterval_(minStableInterval),
      minStableLength_(minStableLength),
      minExtensionTokens_(minExtensionTokens) {}

CommandTranscriptEndDetector::Outcome CommandTranscriptEndDetector::ingest(std::string_view raw,
                                                                           std::string_view normalized, double now) {
  return TrackedTranscript{lastNormalized_, lastRaw_, lastChangeTime_}.ingest<Outcome>(
      raw, normalized, now, [&](const std::string& n) -> Outcome {
        std::string tail;
        if (isGrowthAfterStable(lastNormalized_, n, lastChangeTime_, now, minStableInterval_, minStableLength_,
                                &tail)) {
          // The tail is counted without folding: "café" counts as the one token "caf".
          const auto tokens = asciiTokens(text::lowercased(tail), isAsciiLowerOrDigit);
          if (static_cast<int>(tokens.size()) >= minExtensionTokens_) return AppendedAfterStable{lastRaw_};
        }
        return Changed{};
      });
}

void CommandTranscriptEndDetector::reset() { TrackedTranscript{lastNormalized_, lastRaw_, lastChangeTime_}.clear(); }

CommandTranscriptTurnEnder::CommandTranscriptTurnEnder(double minStableBeforeBreak, int minStableLength)
    : minStableBeforeBreak_(minStableBeforeBreak), minStableLength_(minStableLength) {}

CommandTranscriptTurnEnder::Outcome CommandTranscriptTurnEnder::ingest(std::string_view raw,
                                                                       std::string_view normalized, double now) {
  return TrackedTranscript{lastNormalized_, lastRaw_, lastChangeTime_}.ingest<Outcome>(
      raw, normalized, now, [&](const std::string& n) -> Outcome {
        if (isGrowthAfterStable(lastNormalized_, n, lastChangeTime_, now, minStableBeforeBreak_, minStableLength_,
                                nullptr))
          return StableBreak{lastRaw_};
        return Changed{};
      });
}

void CommandTranscriptTurnEnder::reset() { TrackedTranscript{lastNormalized_, lastRaw_, lastChangeTime_}.clear(); }

}  // namespace kestro
