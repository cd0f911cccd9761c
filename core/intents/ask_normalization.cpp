/*
 * Reduces an ask to words, joins them into the padded form and searches that form for table
 * phrases. Callers of containsAny must pass the result of padded, not the raw ask.
 */
#include "core/intents/ask_normalization.h"

namespace kestro::AskNormalization {

std::vector<std::string> normalizedWords(std::string_view ask) {
  return phrase_words::letterNumberWords(ask);
}

std::string padded(std::string_view ask) {
  // Most classifiers of a turn read the padded form of the same ask: remember the last one.
  thread_local std::string lastAsk;
  thread_local std::string lastPadded;
  // Tells an empty cache from a remembered empty ask, whose padded form is two spaces. Each thread
  // has its own copy, so no lock is needed.
  thread_local bool filled = false;
  if (filled && lastAsk == ask) return lastPadded;
  lastPadded = phrase_words::padded(normalizedWords(ask));
  lastAsk.assign(ask);
  filled = true;
  return lastPadded;
}

bool containsAny(std::string_view paddedAsk, const PhraseTable& table) {
  return table.foundIn(paddedAsk);
}

const PhraseTable& creationVerbs() {
  static const PhraseTable table{
      "make", "making", "build", "building", "create", "creating", "prepare", "preparing", "draft",
      "drafting", "design", "designing", "generate", "generating", "compose", "composing",
      "put together", "whip up", "throw together", "need", "want", "get me", "give me"};
  return table;
}

}  // namespace kestro::AskNormalization
