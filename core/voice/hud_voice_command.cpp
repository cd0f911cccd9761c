/*
 * Decides whether a request means "put the display away" by comparing whole phrases. The text is
 * split into tokens, filler is stripped from the front and then from the back, and what remains,
 * joined with single spaces, must equal an entry of the phrase set. A longer request that merely
 * contains such a phrase is therefore not a match.
 */
#include "core/voice/hud_voice_command.h"

#include <set>
#include <string>

#include "core/text/text.h"
#include "core/voice/wake_word_filter.h"

namespace kestro::HUDVoiceCommand {

namespace {

// Built on the first call and shared afterwards; entries must be spelled as the tokenizer emits
// words, or they cannot match.
const std::set<std::string>& dismissPhrases() {
  static const std::set<std::string> phrases = {
      "hide", "hide hud", "hide the hud", "hide head", "hide the head", "hide hut", "hide the hut", "hide yourself",
      "hide cloud", "hide the cloud", "hide the notch", "hide notch", "hide buddy", "hide the buddy", "hide kestro",
      "hide the display", "hide display", "go away", "go away now", "dismiss", "dismiss hud", "dismiss the hud",
      "close hud", "close the hud", "close yourself", "put yourself away", "put it away", "put away",
      "get out of the way", "tuck away", "tuck yourself away"};
  return phrases;
}

const std::set<std::string>& leadingFiller() {
  static const std::set<std::string> words = {"kestro", "kestrel", "kesstro", "kestrow", "hey",   "ok",   "okay", "hi",
                                              "yo",     "please",  "can",     "could",   "would", "will", "you"};
  return words;
}

const std::set<std::string>& trailingFiller() {
  static const std::set<std::string> words = {"please", "now", "thanks", "thank", "you"};
  return words;
}

}  // namespace

// "hey kestro can you hide the hud please" loses four words in front and one behind, leaving "hide
// the hud".
bool isDismiss(std::string_view text) {
  auto tokens = WakeWordFilter::tokenize(text);
  std::size_t begin = 0;
  std::size_t end = tokens.size();
  while (begin < end && leadingFiller().contains(tokens[begin])) ++begin;
  if (begin == end) return false;
  while (end > begin && trailingFiller().contains(tokens[end - 1])) --end;
  // Reached by a word such as "thanks", which is trailing filler but not leading filler.
  if (begin == end) return false;
  std::vector<std::string> kept(tokens.begin() + static_cast<std::ptrdiff_t>(begin),
                                tokens.begin() + static_cast<std::ptrdiff_t>(end));
  return dismissPhrases().contains(text::join(kept, " "));
}

}  // namespace kestro::HUDVoiceCommand
