#include "core/messages/history_search.h"

#include "core/messages/message_body.h"
#include "core/text/date_text.h"
#include "core/text/text.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace kestro::messages {

namespace {

bool keepsWord(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK)) != 0;
}

}  // namespace

const std::unordered_set<std::string>& searchStopwords() {
  static const std::unordered_set<std::string> words{
      "a",    "an",    "and",  "or",   "of",   "to",    "in",   "on",   "at",    "for",  "the",   "i",
      "we",   "you",   "he",   "she",  "they", "it",    "me",   "him",  "her",   "them", "my",    "our",
      "your", "is",    "was",  "are",  "were", "be",    "been", "do",   "did",   "does", "have",  "had",
      "has",  "that",  "this", "there", "then", "when", "where", "what", "who",  "how",  "why",   "said",
      "say",  "about", "with", "from", "will", "would", "can",  "could"};
  return words;
}

std::vector<std::string> searchWords(std::string_view query) {
  const std::string lower = text::lowercased(query);
  std::vector<std::string> kept;
  std::u32string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    std::string word = text::fromUtf32(piece);
    piece.clear();
    if (kept.size() >= kMaxSearchWords || text::characterCount(word) < 2) return;
    if (searchStopwords().count(word) || std::find(kept.begin(), kept.end(), word) != kept.end()) return;
    kept.push_back(std::move(word));
  };
  for (char32_t c : text::toUtf32(lower)) {
    if (keepsWord(c)) {
      piece.push_back(c);
    } else {
      flush();
    }
  }
  flush();
  if (kept.empty()) {
    std::string whole = text::trimmed(lower);
    if (!whole.empty()) kept.push_back(std::move(whole));
  }
  return kept;
}

int matchScore(std::string_view messageText, const std::vector<std::string>& words) {
  // Most texts are ASCII, whose full lower-casing is the ASCII one: skip the Unicode mapping.
  const bool ascii = std::all_of(messageText.begin(), messageText.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string lower = ascii ? text::asciiLower(messageText) : text::lowercased(messageText);
  int score = 0;
  for (const std::string& word : words) {
    if (lower.find(word) != std::string::npos) ++score;
  }
  return score;
}

bool HistoryWalk::take(std::optional<std::string_view> textColumn, std::optional<std::string_view> attributedBody,
                       std::int64_t rawDate, bool isFromMe) {
  ++scan_.scannedRows;
  std::optional<std::string> found = messageText(textColumn, attributedBody);
  if (!found) return false;
  const int score = matchScore(*found, words_);
  if (score == 0) return false;
  scan_.matches.push_back({std::move(*found), messageDate(rawDate), isFromMe, score});
  if (scan_.matches.size() >= kHistoryMatchStop) stopped_ = true;
  return stopped_;
}

HistoryScan HistoryWalk::finish() && {
  scan_.exhaustedHistory = !stopped_ && scan_.scannedRows < kHistoryRowLimit;
  return std::move(scan_);
}

MessagesBridgeResult formatSearchResult(const HistoryScan& scan, std::string_view displayName, std::string_view query,
                                        int limit, std::chrono::system_clock::time_point now, std::string_view zoneId,
                                        std::string_view localeId) {
  const std::string name(displayName);
  const std::string quoted = "\"" + std::string(query) + "\"";
  const std::string scope = scan.exhaustedHistory
                                ? std::string("the whole conversation")
                                : "the most recent " + std::to_string(scan.scannedRows) + " messages";
  if (scan.matches.empty()) {
    return MessagesBridgeResult::success("No texts with " + name + " match " + quoted + " in " + scope +
                                         ". Try different keywords.");
  }
  std::vector<const HistoryMatch*> ranked;
  ranked.reserve(scan.matches.size());
  for (const HistoryMatch& m : scan.matches) ranked.push_back(&m);
  std::stable_sort(ranked.begin(), ranked.end(), [](const HistoryMatch* a, const HistoryMatch* b) {
    if (a->score != b->score) return a->score > b->score;
    return a->date > b->date;
  });
  const std::size_t shown = std::min<std::size_t>(ranked.size(), static_cast<std::size_t>(std::max(limit, 0)));
  std::vector<std::string> lines{"Best matches in your texts with " + name + " for " + quoted + " (searched " + scope +
                                 "):"};
  for (std::size_t i = 0; i < shown; ++i) {
    const HistoryMatch& m = *ranked[i];
    const std::string body = text::characterCount(m.text) > kShownTextLimit
                                 ? text::prefix(m.text, kShownTextLimit) + "…"
                                 : m.text;
    lines.push_back("• " + (m.isFromMe ? std::string("You") : name) + " (" +
                    text::relativeDatePhrase(m.date, now, zoneId, localeId) + "): " + body);
  }
  return MessagesBridgeResult::success(text::join(lines, "\n"));
}

}  // namespace kestro::messages
