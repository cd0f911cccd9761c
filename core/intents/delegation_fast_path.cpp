#include "core/intents/delegation_fast_path.h"

#include <string>

#include "core/guides/phrase_table.h"
#include "core/text/text.h"

namespace kestro::DelegationFastPath {

namespace {

// Matched against the lower-cased task without word normalisation, so apostrophes count.
const PhraseTable& notSeenPhrases() {
  static const PhraseTable table{
      "not on my screen", "it's not on my screen", "not showing on my screen", "i don't see it",
      "i can't see it", "don't see it anywhere", "i don't see anything", "nothing came up",
      "nothing opened", "it didn't open", "it never opened", "nothing on my screen"};
  return table;
}

const std::vector<std::string>& resultReferenceList() {
  static const std::vector<std::string> list{
      "what you made", "what you did", "what you finished", "what you created", "what you just",
      "what it finished", "what it made", "what it created", "the result", "your work",
      "the doc you", "the document you", "the draft you", "the email you", "the sheet you",
      "the spreadsheet you", "the page you", "the file you", "the event you", "the invite you",
      "the post you", "the note you", "the presentation you", "the slides you", "the deck you",
      "the ticket you", "the issue you", "the task you", "the doc it", "the document it",
      "the draft it", "the email it", "the sheet it", "the page it", "the event it", "the post it"};
  return list;
}

const PhraseTable& resultReferences() {
  static const PhraseTable table{resultReferenceList()};
  return table;
}

const PhraseTable& editVerbs() {
  static const PhraseTable table{
      "add", "write", "edit", "change", "send", "delete", "update", "rename", "share", "append",
      "insert", "reply", "draft", "create", "make", "schedule", "post", "fix", "remove", "move",
      "copy", "translate"};
  return table;
}

const PhraseTable& sourceVetoes() {
  static const PhraseTable table{{" from ", " about ", " in ", " on ", " for "},
                                 PhraseTable::Match::Substring};
  return table;
}

const PhraseTable& showPhrases() {
  static const PhraseTable table{
      "pull it up", "pull that up", "pull this up", "pull up what", "bring it up", "bring that up",
      "bring it back up", "show it", "show it to me", "show me it", "show it again", "let me see it",
      "let me see what you", "can i see it", "can i see what you", "open it", "open it up",
      "open it back up", "open that", "open the result", "where is it", "where'd it go",
      "where did it go"};
  return table;
}

const PhraseTable& showVerbs() {
  static const PhraseTable table{"show", "open", "pull up", "bring up", "see", "display"};
  return table;
}

// A request of at most 80 characters, padded.
constexpr std::size_t kMinPadded = 3;
constexpr std::size_t kMaxPadded = 82;

}  // namespace

bool isShowArtifactRequest(std::string_view task) {
  std::string lowered = text::lowercased(task);
  for (char& c : lowered) {
    if (c == '.' || c == ',' || c == '!' || c == '?' || c == ';') c = ' ';
  }
  const std::string p = phrase_words::spaced(text::trimmed(lowered));
  const std::size_t length = text::characterCount(p);
  if (length < kMinPadded || length > kMaxPadded) return false;
  if (notSeenPhrases().foundIn(p)) return true;

  // What is left once the references to the result are taken out must not ask for a change.
  std::string rest = p;
  for (const auto& reference : resultReferenceList()) {
    rest = text::replaceAll(rest, phrase_words::spaced(reference), " ");
  }
  if (editVerbs().foundIn(rest)) return false;
  if (sourceVetoes().foundIn(p)) return false;
  if (showPhrases().foundIn(p)) return true;
  return showVerbs().foundIn(p) && resultReferences().foundIn(p);
}

}  // namespace kestro::DelegationFastPath
