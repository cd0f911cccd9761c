#include "core/guides/phrase_table.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/text/text.h"

namespace kestro {

namespace phrase_words {

namespace {

std::vector<std::string> splitLowered(std::string_view text, uint32_t wordMask) {
  const std::string lowered = text::lowercased(text);
  std::vector<std::string> words;
  std::string current;
  const auto* bytes = reinterpret_cast<const uint8_t*>(lowered.data());
  const int32_t length = static_cast<int32_t>(lowered.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    bool inWord = false;
    if (c >= 0) {
      const uint32_t mask = U_GET_GC_MASK(c);
      inWord = (mask & wordMask) != 0 || ((mask & U_GC_M_MASK) != 0 && !current.empty());
    }
    if (inWord) {
      current.append(lowered, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

}  // namespace

std::vector<std::string> letterNumberWords(std::string_view text) {
  // One turn runs dozens of classifiers over the same ask; each thread remembers its last reading.
  thread_local std::string lastText;
  thread_local std::vector<std::string> lastWords;
  thread_local bool filled = false;
  if (filled && lastText == text) return lastWords;
  lastWords = splitLowered(text, U_GC_L_MASK | U_GC_N_MASK);
  lastText.assign(text);
  filled = true;
  return lastWords;
}

std::vector<std::string> letterWords(std::string_view text) {
  return splitLowered(text, U_GC_L_MASK);
}

std::string padded(const std::vector<std::string>& words) {
  std::string out = " ";
  for (const auto& word : words) {
    out += word;
    out += ' ';
  }
  if (words.empty()) out += ' ';
  return out;
}

std::string spaced(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += ' ';
  out += text;
  out += ' ';
  return out;
}

bool isOnlySpacesAndTabs(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace phrase_words

namespace {

std::string needleFor(std::string_view phrase, PhraseTable::Match match) {
  if (match == PhraseTable::Match::Substring) return std::string(phrase);
  std::string needle;
  needle.reserve(phrase.size() + 2);
  needle += ' ';
  needle += phrase;
  needle += ' ';
  return needle;
}

}  // namespace

PhraseTable::PhraseTable(std::initializer_list<std::string_view> phrases, Match match) : match_(match) {
  phrases_.reserve(phrases.size());
  for (auto phrase : phrases) phrases_.emplace_back(phrase);
  index();
}

PhraseTable::PhraseTable(const std::vector<std::string>& phrases, Match match)
    : match_(match), phrases_(phrases) {
  index();
}

void PhraseTable::index() {
  needles_.reserve(phrases_.size());
  for (std::size_t i = 0; i < phrases_.size(); ++i) {
    needles_.push_back(needleFor(phrases_[i], match_));
    if (match_ == Match::WholeWords) {
      const std::string& phrase = phrases_[i];
      byFirstWord_[phrase.substr(0, phrase.find(' '))].push_back(i);
    }
  }
}

namespace {

std::size_t findNeedle(std::string_view text, const std::string& needle) {
  if (needle.size() > 1 && needle.front() == ' ') return findAfterSpace(text, std::string_view(needle).substr(1));
  return text.find(needle);
}

}  // namespace

bool PhraseTable::foundIn(std::string_view text) const {
  if (match_ == Match::WholeWords) return firstPositionIn(text).has_value();
  for (const auto& needle : needles_) {
    if (findNeedle(text, needle) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<std::size_t> PhraseTable::firstPositionIn(std::string_view text) const {
  if (match_ == Match::WholeWords) {
    // Left to right over the words: the first word that starts a phrase gives the smallest position.
    for (std::size_t at = text.find(' '); at != std::string_view::npos; at = text.find(' ', at + 1)) {
      const std::size_t wordStart = at + 1;
      const std::size_t wordEnd = text.find(' ', wordStart);
      if (wordEnd == std::string_view::npos) break;  // a phrase always ends with a space
      if (wordEnd == wordStart) continue;
      const auto candidates = byFirstWord_.find(text.substr(wordStart, wordEnd - wordStart));
      if (candidates == byFirstWord_.end()) continue;
      for (std::size_t i : candidates->second) {
        if (text.compare(at, needles_[i].size(), needles_[i]) == 0) return at;
      }
    }
    return std::nullopt;
  }
  std::optional<std::size_t> best;
  for (const auto& needle : needles_) {
    const std::size_t at = findNeedle(text, needle);
    if (at != std::string_view::npos && (!best || at < *best)) best = at;
  }
  return best;
}

std::size_t findAfterSpace(std::string_view text, std::string_view body, std::size_t from) {
  std::size_t at = from + 1;
  while (true) {
    at = text.find(body, at);
    if (at == std::string_view::npos) return std::string_view::npos;
    if (at > from && text[at - 1] == ' ') return at - 1;
    ++at;
  }
}

WordSet::WordSet(std::initializer_list<std::string_view> words) {
  words_.reserve(words.size());
  for (auto word : words) words_.emplace_back(word);
  std::sort(words_.begin(), words_.end());
  words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
}

bool WordSet::contains(std::string_view word) const {
  return std::binary_search(words_.begin(), words_.end(), word,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

bool WordSet::intersects(const std::vector<std::string>& words) const {
  return std::any_of(words.begin(), words.end(), [this](const std::string& w) { return contains(w); });
}

}  // namespace kestro
