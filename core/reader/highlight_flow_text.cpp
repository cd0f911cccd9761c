/*
 * Puts together the sentences by plain concatenation, with two file-local helpers for the quoted
 * query and the counted noun, and tests a text for gate phrases. No state is kept, so the calls
 * need no order. The sentences for PDFs, window texts and empty paints branch on a count of zero
 * or less before any count is formatted; the others use the count as given.
 */
#include "core/reader/highlight_flow_text.h"

#include <array>

#include "core/text/text.h"

namespace kestro::HighlightFlowText {

namespace {

std::string quoted(std::string_view query) { return "\u201C" + std::string(query) + "\u201D"; }

// The suffix is added for any count but 1, so zero takes it too: 3 with "match" and "es" gives "3
// matches", 1 gives "1 match".
std::string counted(int n, std::string_view word, std::string_view plural) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : std::string(plural));
}

}  // namespace

bool looksGatedArticle(std::string_view text) {
  // Tested before the lowercased copy is made, so a long text costs neither the copy nor the
  // phrase scan.
  if (text::characterCount(text) >= kGateLengthLimit) return false;
  // Entries must be in lower case, because they are looked for in a lowercased text. The size has
  // to follow the list: a larger one would add empty phrases to the scan.
  static constexpr std::array<std::string_view, 8> kPhrases = {
      "create an account to keep reading", "subscribe to continue reading", "subscribe to keep reading",
      "sign in to keep reading",           "to continue reading, subscribe", "this article is for subscribers",
      "already a subscriber",              "subscription required"};
  const std::string lowered = text::lowercased(text);
  for (std::string_view phrase : kPhrases)
    if (text::contains(lowered, phrase)) return true;
  return false;
}

std::string invalidURL(std::string_view trimmedAddress) {
  return "'" + std::string(trimmedAddress) + "' isn't a valid http(s) URL.";
}

std::string pdfResult(int matches, std::string_view query) {
  if (matches <= 0) return "No matches for " + quoted(query) + " in this PDF \u2014 opened it in Kestro anyway.";
  return "Highlighted " + counted(matches, "match", "es") + " for " + quoted(query) +
         " in the PDF \u2014 showing it in Kestro.";
}

std::string windowTextResult(int matches, std::string_view query, std::string_view sourceName) {
  if (matches <= 0)
    return "No matches for " + quoted(query) + " in " + std::string(sourceName) +
           " \u2014 opened the text in Kestro anyway.";
  return "Found " + counted(matches, "match", "es") + " for " + quoted(query) + " in " + std::string(sourceName) +
         " \u2014 showing highlights in Kestro.";
}

std::string paintedOnPage(int painted, std::string_view query) {
  return "Painted " + counted(painted, "highlight", "s") + " for " + quoted(query) + " on the page.";
}

std::string overlayAfterEmptyPaint(int spots, std::string_view query) {
  if (spots <= 0)
    return "No on-page matches for " + quoted(query) +
           " \u2014 nothing was highlighted. Don't retry with a reworded query; continue the task without "
           "highlights, or quote a short verbatim phrase from the article if one truly matters.";
  return "Highlighted " + counted(spots, "spot", "s") + " for " + quoted(query) +
         " directly over the page (screen overlay). Do NOT call highlight_article again this turn \u2014 just "
         "continue.";
}

std::string overlayWhenPageBlocked(int spots, std::string_view query) {
  // Zero has no wording of its own here; panelWhenPageBlocked is the sentence for the fallback to
  // the reader panel.
  return "Highlighted " + counted(spots, "spot", "s") + " for " + quoted(query) +
         " directly over the page (Kestro's screen overlay \u2014 the browser blocks in-page painting, but the user "
         "needs no setting; the overlay follows the page as it scrolls). Do NOT call highlight_article again this "
         "turn, and don't mention any browser setting \u2014 just continue the walkthrough.";
}

std::string panelWhenPageBlocked(std::string_view browserMessage) {
  // The message goes in verbatim as a sentence of its own, so it needs its closing punctuation. It
  // must also name the setting, since the words "quoted above" point back to it.
  return "Couldn't paint highlights on the page itself \u2014 " + std::string(browserMessage) +
         " Opened them in Kestro's floating reader as a fallback. Do NOT call highlight_article again this turn "
         "(retries just reopen the same panel). Tell the user, in your reply, the exact one-time browser setting "
         "quoted above so on-page highlights work from now on.";
}

}  // namespace kestro::HighlightFlowText
