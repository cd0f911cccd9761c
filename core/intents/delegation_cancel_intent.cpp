#include "core/intents/delegation_cancel_intent.h"

#include <string>
#include <vector>

#include "core/guides/phrase_table.h"
#include "core/text/text.h"

namespace kestro::DelegationCancelIntent {

namespace {

constexpr std::size_t kMaxWords = 7;

const WordSet& leadingInterjections() {
  static const WordSet set{"no", "nope", "wait", "actually", "hey", "ok", "okay", "kestro", "please"};
  return set;
}

const WordSet& cancelPhrases() {
  static const WordSet set{
      "stop", "stop it", "stop that", "stop stop", "stop everything", "stop what youre doing",
      "stop the task", "cancel", "cancel it", "cancel that", "cancel the task", "cancel everything",
      "never mind", "nevermind", "never mind that", "forget it", "forget about it", "dont",
      "dont do it", "dont do that", "dont do anything", "do not do it", "do not do that",
      "do not do anything", "dont worry about it", "dont bother", "leave it", "leave it alone",
      "leave it as it is", "leave it the way it is", "keep it as it is", "keep it the way it is",
      "we can keep it as it is", "abort", "abort it", "abort that"};
  return set;
}

}  // namespace

bool isCancelAsk(std::string_view utterance) {
  // Apostrophes go before the split so "don't" and "don’t" read "dont".
  std::string lowered = text::lowercased(utterance);
  lowered = text::replaceAll(lowered, "'", "");
  lowered = text::replaceAll(lowered, "\u2019", "");
  auto words = phrase_words::letterWords(lowered);
  std::size_t start = 0;
  while (start < words.size() && leadingInterjections().contains(words[start])) ++start;
  const std::size_t left = words.size() - start;
  if (left == 0 || left > kMaxWords) return false;
  std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(start), words.end());
  return cancelPhrases().contains(text::join(rest, " "));
}

}  // namespace kestro::DelegationCancelIntent
