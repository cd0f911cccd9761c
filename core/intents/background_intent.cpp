/*
 * Decides by two phrase tables whether a task asks to be run in the background. The text is first
 * lower-cased and its punctuation turned into spaces; then a status word rejects it, and only
 * after that can a background phrase accept it.
 */
#include "core/intents/background_intent.h"

#include <string>

#include "core/guides/phrase_table.h"
#include "core/text/text.h"

namespace kestro::BackgroundIntent {

namespace {

// The outer spaces make these substrings match whole words, so " stop " doesn't fire on
// "stopwatch". They rely on normalized putting a space at each end.
const PhraseTable& statusVetoes() {
  static const PhraseTable table{
      {" check ", " status ", " cancel ", " stop ", " pause ", " resume ", " how s ", " how is ",
       " how are ", " what happened ", " progress ", " done yet ", " finished ", " going "},
      PhraseTable::Match::Substring};
  return table;
}

const PhraseTable& backgroundPhrases() {
  static const PhraseTable table{
      {"in the background", "as a background task", "as a background job", "background task for",
       "while i keep working", "while i work on something else", "while i do something else"},
      PhraseTable::Match::Substring};
  return table;
}

std::string normalized(std::string_view task) {
  std::string lowered = text::lowercased(task);
  // The curly apostrophe takes several bytes in UTF-8, so the loop over single chars below can't
  // replace it.
  lowered = text::replaceAll(lowered, "\u2019", " ");
  for (char& c : lowered) {
    switch (c) {
      case '.': case ',': case '!': case '?': case ';': case ':': case '\'':
        c = ' ';
        break;
      default:
        break;
    }
  }
  return phrase_words::spaced(text::join(text::split(lowered, ' '), " "));
}

}  // namespace

bool isExplicitBackgroundRequest(std::string_view task) {
  const std::string n = normalized(task);
  if (text::characterCount(n) < 3) return false;
  // Must come before the phrase test: "check the task in the background" matches both tables and
  // has to be refused.
  if (statusVetoes().foundIn(n)) return false;
  return backgroundPhrases().foundIn(n);
}

bool shouldAutoBackground(std::string_view task) { return isExplicitBackgroundRequest(task); }

}  // namespace kestro::BackgroundIntent
