/*
 * Reads claims and stage directions out of a model's closing text by searching for fixed English
 * phrases. The stripping works on its own copy and rescans it until no marker is left, with letter
 * case kept; the three yes/no tests fold the text first and share one phrase search. Nothing is
 * remembered between calls, so they may come in any order.
 */
#include "core/agent/final_text_rules.h"

#include <algorithm>
#include <array>

#include "core/text/text.h"

namespace kestro::FinalTextRules {

namespace {

constexpr std::string_view kMarker = "(said to the user:";
// The spaces belong to the cut: a dash set tight between two words does not end the spoken part.
constexpr std::string_view kDashCut = " — ";

// The lower-cased text with every U+2019 read as "'".
std::string folded(std::string_view text) { return text::replaceAll(text::lowercased(text), "’", "'"); }

// Only the haystack is folded, so a phrase must be written in lower case with the ASCII
// apostrophe, or it can never match.
template <std::size_t N>
bool containsAny(const std::string& haystack, const std::array<std::string_view, N>& phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view phrase) { return haystack.find(phrase) != std::string::npos; });
}

// Close to kFailureAdmissions but not equal: "not done" cancels a claim without admitting a
// failure, and "not typed" admits a failure without cancelling a claim.
constexpr std::array<std::string_view, 10> kCompletionFailureWords{
    "couldn't", "could not", "wasn't able", "was not able", "unable",
    "failed",   "not done",  "isn't done",  "didn't work",  "did not work"};

constexpr std::array<std::string_view, 29> kCompletionPhrases{
    "i sent",      "i've sent",     "i have sent",  "i created",   "i've created", "i have created",
    "i opened",    "i've opened",   "i added",      "i've added",  "i updated",    "i've updated",
    "i moved",     "i've moved",    "i removed",    "i've removed", "i scheduled", "i've scheduled",
    "i deleted",   "i've deleted",  "i submitted",  "i've submitted", "i replied", "i've replied",
    "i saved",     "i've saved",    "i typed",      "i pressed",   "i clicked"};

constexpr std::array<std::string_view, 11> kFailureAdmissions{
    "couldn't",    "could not",    "wasn't able",       "was not able", "unable",       "failed",
    "didn't work", "did not work", "nothing was typed", "not typed",    "wasn't typed"};

constexpr std::array<std::string_view, 3> kOnScreenPhrases{"on your screen", "on screen", "opened it"};

// Quote marks around spoken words: the straight one and the typographic pair.
std::string withoutQuoteMarks(std::string_view inner) {
  // The typographic marks take several bytes in UTF-8, so each is compared and removed as a whole
  // string.
  static constexpr std::array<std::string_view, 3> quotes{"\"", "“", "”"};
  bool changed = true;
  // Taking off one mark can bare another of a different kind, so passes repeat until one removes
  // nothing.
  while (changed && !inner.empty()) {
    changed = false;
    for (std::string_view q : quotes) {
      if (inner.starts_with(q)) {
        inner.remove_prefix(q.size());
        changed = true;
      }
      if (inner.ends_with(q) && !inner.empty()) {
        inner.remove_suffix(q.size());
        changed = true;
      }
    }
  }
  return std::string(inner);
}

}  // namespace

std::string stripNarrationStageDirections(std::string_view input) {
  std::string text(input);
  std::size_t from = 0;
  // Each replacement drops at least the marker's 18 bytes, so the text shrinks every round and the
  // loop ends.
  while (true) {
    const std::size_t start = text.find(kMarker, from);
    if (start == std::string::npos) return text::trimmed(text);
    const std::size_t innerStart = start + kMarker.size();
    const std::size_t close = text.find(')', innerStart);
    const std::size_t innerEnd = close == std::string::npos ? text.size() : close;
    const std::size_t replacedEnd = close == std::string::npos ? text.size() : close + 1;
    std::string inner = text::trimmed(std::string_view(text).substr(innerStart, innerEnd - innerStart));
    // The cut precedes the quote marks: in “Here it is” — pointing, the closing mark is at the end
    // only once the aside is gone.
    if (const std::size_t dash = inner.find(kDashCut); dash != std::string::npos) inner.resize(dash);
    inner = withoutQuoteMarks(inner);
    // In "(said to (said to the user: the user: hi)" the marker at 9 gives way to "the user: hi",
    // which forms a new marker at 0; the next round leaves "hi".
    text.replace(start, replacedEnd - start, inner);
    // Only the words put in place can complete a marker with what stands before them.
    from = start >= kMarker.size() ? start - kMarker.size() + 1 : 0;
  }
}

bool claimsCompletedAction(std::string_view text) {
  const std::string lower = folded(text);
  if (containsAny(lower, kCompletionFailureWords)) return false;
  return containsAny(lower, kCompletionPhrases);
}

bool admitsFailure(std::string_view text) { return containsAny(folded(text), kFailureAdmissions); }

bool mentionsOnScreen(std::string_view text) { return containsAny(folded(text), kOnScreenPhrases); }

}  // namespace kestro::FinalTextRules
