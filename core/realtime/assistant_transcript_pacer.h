#pragma once
// Reveals the assistant's transcript of one model response in step with its played audio: the
// shown part is the played share of the received audio (plus a fixed lead once something has
// played) of the known transcript, rounded down to a word boundary, and it never shrinks while
// the transcript only grows. Characters are user-perceived ones. The audio unit has no meaning
// here; the realtime service counts samples of model audio.
//
// Appending keeps the character boundaries already found: only the last character is looked at
// again (a delta may continue it), so a long reply costs no rescans.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class AssistantTranscriptPacer {
 public:
  // A negative lead counts as 0.
  explicit AssistantTranscriptPacer(std::int64_t leadUnits = 0);

  // Every field back to its initial state except the lead.
  void reset();
  void appendTranscriptDelta(std::string_view delta);
  // Replaces the characters with the whole text and marks it final; counts stay.
  void finalizeTranscript(std::string_view text);
  // Negative amounts add nothing.
  void addReceivedAudio(std::int64_t units);
  void addPlayedAudio(std::int64_t units);
  // Fixes the caption at what is revealed now until the next reset.
  void freeze();
  // The text to show now; advances the revealed count.
  std::string currentText(bool playbackDrained);

  // How many leading characters of `text` may be shown for a wanted count: the count itself when
  // the character there is white space, else back to just after the last white space before it;
  // 0 when there is none (a text without white space shows only whole).
  static std::int64_t wordBoundedCount(std::string_view text, std::int64_t target);

  std::string fullText() const { return text_; }
  std::size_t characterCount() const { return ends_.size(); }
  bool isFinal() const { return isFinal_; }
  std::int64_t unitsReceived() const { return unitsReceived_; }
  std::int64_t unitsPlayed() const { return unitsPlayed_; }
  std::int64_t revealedCount() const { return revealedCount_; }
  const std::optional<std::string>& frozenText() const { return frozenText_; }
  std::int64_t leadUnits() const { return leadUnits_; }

 private:
  // Re-segments the text from the start of the last character on (or all of it).
  void segmentFrom(std::size_t characterIndex);
  std::int64_t boundedCount(std::int64_t target) const;
  std::string prefixText(std::int64_t count) const;

  std::string text_;
  std::vector<std::size_t> ends_;          // byte end of each character
  std::vector<std::uint32_t> spaceBefore_;  // per character: 1 + index of the last white space at or before it, 0 when none
  bool isFinal_ = false;
  std::int64_t unitsReceived_ = 0;
  std::int64_t unitsPlayed_ = 0;
  std::int64_t revealedCount_ = 0;
  std::optional<std::string> frozenText_;
  std::int64_t leadUnits_;
};

}  // namespace kestro
