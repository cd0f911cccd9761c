/*
 * Computes from audio counters how much of a growing transcript to show. Transcript calls fill
 * text_ and two parallel per-character tables, audio calls only add to counters, and currentText
 * combines both into a target that boundedCount pulls back to a word edge. revealedCount_ carries
 * the result to the next call, which stops the caption from shrinking. There is no locking here,
 * so use from several threads needs outside synchronization.
 */
#include "core/realtime/assistant_transcript_pacer.h"

#include <algorithm>

#include "core/text/text.h"

namespace kestro {
namespace {

// Whether the character starting at `begin` is white space (its first code point decides).
bool startsWithWhitespace(std::string_view text, std::size_t begin, std::size_t end) {
  // Four bytes hold the longest UTF-8 code point, so the whole character needn't be decoded.
  const std::u32string first = text::toUtf32(text.substr(begin, std::min<std::size_t>(4, end - begin)));
  return !first.empty() && text::isWhitespaceOrNewline(first.front());
}

}  // namespace

AssistantTranscriptPacer::AssistantTranscriptPacer(std::int64_t leadUnits) : leadUnits_(std::max<std::int64_t>(leadUnits, 0)) {}

void AssistantTranscriptPacer::reset() {
  text_.clear();
  ends_.clear();
  spaceBefore_.clear();
  isFinal_ = false;
  unitsReceived_ = 0;
  unitsPlayed_ = 0;
  revealedCount_ = 0;
  frozenText_.reset();
}

void AssistantTranscriptPacer::segmentFrom(std::size_t characterIndex) {
  ends_.resize(characterIndex);
  spaceBefore_.resize(characterIndex);
  const std::size_t start = characterIndex == 0 ? 0 : ends_.back();
  const std::string_view rest = std::string_view(text_).substr(start);
  std::size_t begin = start;
  for (const std::size_t end : text::characterEnds(rest)) {
    const std::size_t absoluteEnd = start + end;
    const bool space = startsWithWhitespace(text_, begin, absoluteEnd);
    const std::uint32_t previous = spaceBefore_.empty() ? 0 : spaceBefore_.back();
    // For "a b" the entries are 0, 2, 2: the space at index 1 stores 2, and later characters
    // inherit it.
    spaceBefore_.push_back(space ? static_cast<std::uint32_t>(ends_.size() + 1) : previous);
    ends_.push_back(absoluteEnd);
    begin = absoluteEnd;
  }
}

void AssistantTranscriptPacer::appendTranscriptDelta(std::string_view delta) {
  if (delta.empty()) return;
  text_.append(delta);
  // The delta may continue the last character (a combining mark, the rest of an emoji).
  segmentFrom(ends_.empty() ? 0 : ends_.size() - 1);
}

void AssistantTranscriptPacer::finalizeTranscript(std::string_view text) {
  text_.assign(text);
  segmentFrom(0);
  isFinal_ = true;
}

void AssistantTranscriptPacer::addReceivedAudio(std::int64_t units) { unitsReceived_ += std::max<std::int64_t>(units, 0); }

void AssistantTranscriptPacer::addPlayedAudio(std::int64_t units) { unitsPlayed_ += std::max<std::int64_t>(units, 0); }

void AssistantTranscriptPacer::freeze() {
  // The minimum matters after a shorter final text, when revealedCount_ can exceed the table that
  // prefixText indexes.
  frozenText_ = prefixText(std::min<std::int64_t>(revealedCount_, static_cast<std::int64_t>(ends_.size())));
}

std::string AssistantTranscriptPacer::prefixText(std::int64_t count) const {
  if (count <= 0) return {};
  return text_.substr(0, ends_[static_cast<std::size_t>(count) - 1]);
}

std::int64_t AssistantTranscriptPacer::boundedCount(std::int64_t target) const {
  const auto count = static_cast<std::int64_t>(ends_.size());
  if (target >= count) return count;
  if (target < 1) return 0;
  const auto at = static_cast<std::size_t>(target);
  // In "Hello world", target 5 finds the space at index 5 (entry 6) and stays 5; target 8 takes
  // the entry at index 7, which is 6, giving "Hello "; target 2 gives 0. The range checks above
  // keep both indexes valid.
  if (spaceBefore_[at] == at + 1) return target;  // the first hidden character is white space
  return spaceBefore_[at - 1];
}

std::string AssistantTranscriptPacer::currentText(bool playbackDrained) {
  // Order matters: a frozen caption wins even over a drained final transcript, and the check for
  // received audio must come before the division.
  if (frozenText_) return *frozenText_;
  const auto count = static_cast<std::int64_t>(ends_.size());
  if (playbackDrained && isFinal_) {
    revealedCount_ = count;
    return text_;
  }
  if (unitsReceived_ < 1) return prefixText(std::min(revealedCount_, count));
  // The lead is granted only once something has been heard.
  const std::int64_t effectivePlayed = unitsPlayed_ >= 1 ? unitsPlayed_ + leadUnits_ : unitsPlayed_;
  const double fraction = std::min(1.0, static_cast<double>(effectivePlayed) / static_cast<double>(unitsReceived_));
  const auto target = static_cast<std::int64_t>(fraction * static_cast<double>(count));
  // With 11 characters shown and received audio growing from 12,000 to 112,000 units at 12,000
  // effective, the target falls to 1, yet the max keeps 11. The min then bounds it by a transcript
  // finalized shorter.
  revealedCount_ = std::min(count, std::max(boundedCount(target), revealedCount_));
  return prefixText(revealedCount_);
}

std::int64_t AssistantTranscriptPacer::wordBoundedCount(std::string_view text, std::int64_t target) {
  AssistantTranscriptPacer pacer;
  pacer.appendTranscriptDelta(text);
  return pacer.boundedCount(target);
}

}  // namespace kestro
