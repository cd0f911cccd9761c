#include "core/intents/natural_typing_intent.h"

#include <charconv>
#include <string>

#include "core/intents/ask_normalization.h"
#include "core/text/regex.h"

namespace kestro::NaturalTypingIntent {

namespace {

const PhraseTable& typingPhrases() {
  static const PhraseTable table{
      "type it out", "type this out", "type that out", "type them out", "type out", "typing it out",
      "typing this out", "typing out", "typed out", "type it in", "type this in", "typing it in",
      "type it up", "type this up", "typing it up", "type the essay", "type the paper",
      "type the report", "type the document", "type an essay", "type a paper", "type a report",
      "type in front of me", "type it in front of me", "as if i typed", "as if i wrote",
      "like i typed", "like i wrote", "like a human", "like a person", "like a normal human",
      "like a real person", "human like typing", "humanlike typing", "human typing", "keystroke",
      "keystrokes", "key by key", "character by character", "letter by letter", "word by word",
      "natural edit history", "version history"};
  return table;
}

const PhraseTable& naturalnessWords() {
  static const PhraseTable table{"naturally", "natural"};
  return table;
}

const PhraseTable& writingVerbs() {
  static const PhraseTable table{
      "type", "types", "typed", "typing", "write", "writes", "wrote", "written", "writing", "put",
      "fill", "filling", "enter", "entering"};
  return table;
}

const PhraseTable& openDocumentPhrases() {
  static const PhraseTable table{
      "this doc", "this document", "this google doc", "this page", "this file",
      "the doc i have open", "the document i have open", "the doc that s open", "the open doc",
      "the open document", "the current doc", "the current document", "in here", "right here",
      "in this", "into this", "where my cursor is", "the doc in front of me",
      "the document in front of me", "the doc on my screen", "the document on my screen", "this tab",
      "the doc i m in", "the doc i am in"};
  return table;
}

const text::Regex& minutesPattern() {
  static const text::Regex regex{R"( (\d{1,3}) (?:minutes|minute|mins|min) )"};
  return regex;
}

const text::Regex& hoursPattern() {
  static const text::Regex regex{R"( (\d{1,2}) (?:hours|hour|hrs|hr) )"};
  return regex;
}

// The first capture group of the first match, read as a decimal integer. ICU's \d also matches
// digits of other scripts; those do not read as an integer here, and give nothing.
std::optional<int> capturedNumber(const text::Regex& regex, const std::string& subject) {
  const auto match = regex.firstMatch(subject);
  if (!match || match->groups.empty() || !match->groups[0]) return std::nullopt;
  const std::string& digits = *match->groups[0];
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

bool isNaturalTypingAsk(std::string_view ask) {
  const std::string p = AskNormalization::padded(ask);
  if (phrase_words::isOnlySpacesAndTabs(p)) return false;
  if (typingPhrases().foundIn(p)) return true;
  return naturalnessWords().foundIn(p) && writingVerbs().foundIn(p);
}

bool refersToOpenDocument(std::string_view ask) {
  return openDocumentPhrases().foundIn(AskNormalization::padded(ask));
}

std::optional<int> requestedMinutes(std::string_view ask) {
  const std::string p = AskNormalization::padded(ask);
  if (minutesPattern().search(p)) return capturedNumber(minutesPattern(), p);
  if (p.find(" half an hour ") != std::string::npos || p.find(" half hour ") != std::string::npos) {
    return 30;
  }
  if (p.find(" an hour ") != std::string::npos || p.find(" one hour ") != std::string::npos ||
      p.find(" 1 hour ") != std::string::npos) {
    return 60;
  }
  if (hoursPattern().search(p)) {
    const auto hours = capturedNumber(hoursPattern(), p);
    if (!hours) return std::nullopt;
    return *hours * 60;
  }
  return std::nullopt;
}

const std::string_view guidance =
    "THIS IS A LIVE-TYPING ASK: the user wants to WATCH the words appear in the document, "
    "keystroke by keystroke \u2014 that experience IS the deliverable. write_in_doc is the only "
    "correct lane: it opens the doc, places the caret, composes, and types in front of them. "
    "Never route it through a cloud document interface (Composio document tools are off this "
    "run's surface), never call create_document, and never paste \u2014 a written or pasted "
    "document counts as a failed run, however good it is. If typing fails, say plainly that "
    "nothing was typed, and never claim the text was typed out unless write_in_doc or "
    "type_into_doc succeeded. Formatting the user asked for (headings, bold, lists, citations) is "
    "part of the typing itself, and real Google Docs footnotes are inserted while typing with the "
    "Insert-footnote shortcut (Ctrl+Alt+F) \u2014 never a fake numbered line typed at the "
    "end.";

}  // namespace kestro::NaturalTypingIntent
