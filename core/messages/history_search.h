#pragma once
// The keyword search of one conversation: which words to look for, how a message scores, how the
// walk over the newest messages collects matches and when it stops, and the ranked answer.

#include "core/messages/messages_result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestro::messages {

inline constexpr int kHistoryRowLimit = 10000;   // newest rows read at most
inline constexpr std::size_t kHistoryMatchStop = 60;  // the walk stops at this many matches
inline constexpr std::size_t kMaxSearchWords = 8;
inline constexpr std::size_t kShownTextLimit = 220;  // characters of a match shown

// The 56 words a search never looks for on their own ("the", "and", "said" …).
const std::unordered_set<std::string>& searchStopwords();

// The query lower-cased and split at everything that is neither a letter nor a number (a mark
// stays with its letter); pieces of at least 2 characters that are no stop word, each once, at
// most 8. When none is left, the whole lower-cased query trimmed is the one word (none when it
// is empty).
std::vector<std::string> searchWords(std::string_view query);

// How many of the words occur in the text, lower-cased, as substrings.
int matchScore(std::string_view text, const std::vector<std::string>& words);

struct HistoryMatch {
  std::string text;  // as stored
  std::chrono::system_clock::time_point date;
  bool isFromMe = false;
  int score = 0;  // at least 1
  friend bool operator==(const HistoryMatch&, const HistoryMatch&) = default;
};

struct HistoryScan {
  std::vector<HistoryMatch> matches;  // in walk order, newest first
  int scannedRows = 0;
  bool exhaustedHistory = false;  // the walk reached the conversation's oldest message
};

// The walk, row by row (newest first).
class HistoryWalk {
 public:
  explicit HistoryWalk(std::vector<std::string> words) : words_(std::move(words)) {}
  // Counts the row, takes its text (the row-text rule), scores it and keeps a match. True once
  // the walk must stop: the match limit is reached.
  bool take(std::optional<std::string_view> textColumn, std::optional<std::string_view> attributedBody,
            std::int64_t rawDate, bool isFromMe);
  // The scan so far; exhausted when the walk neither stopped at the match limit nor read the
  // row limit.
  HistoryScan finish() &&;

 private:
  std::vector<std::string> words_;
  HistoryScan scan_;
  bool stopped_ = false;
};

// The answer: the best `limit` matches (higher score first, then newer, otherwise in walk
// order), one line each with who wrote it and when, under a header naming how far the search
// looked; a search without a match is a success that says so.
MessagesBridgeResult formatSearchResult(const HistoryScan& scan, std::string_view displayName, std::string_view query,
                                        int limit, std::chrono::system_clock::time_point now,
                                        std::string_view zoneId = {}, std::string_view localeId = {});

}  // namespace kestro::messages
