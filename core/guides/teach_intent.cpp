/*
 * Tells by phrase matching whether the user wants to be shown how to do something, and holds the
 * prompt texts for teaching and for marking the screen. Both tests split the ask into words, join
 * them again in padded form and look the phrases up in fixed tables, with the exclusions consulted
 * first. The screen test is the teach test plus one more table, so a screen teach ask is also a
 * teach ask. The tables are built on first use and then shared by later calls.
 */
#include "core/guides/teach_intent.h"

#include <string>

#include "core/guides/phrase_table.h"

namespace kestro::TeachIntent {

namespace {

// Asks that want the thing done for them.
const PhraseTable& exclusionPhrases() {
  // A match here overrides the teach phrases wherever it stands in the ask. "Go ahead and show me
  // where the menu is" is therefore no teach ask, although it holds "show me where".
  static const PhraseTable table{
      "do it for me", "do this for me", "do that for me", "just do it", "you do it", "can you do it",
      "could you do it", "for me instead", "go ahead and"};
  return table;
}

const PhraseTable& teachPhrases() {
  // Entries are written as the word splitter leaves the text: lower case and without punctuation.
  // "Where's" becomes the two words "where s", while "wheres" covers the spelling without an
  // apostrophe. An entry containing an apostrophe could not match.
  static const PhraseTable table{
      "how do i", "how do you", "how can i", "how would i", "how does one", "where is", "where s",
      "wheres", "where do i", "where can i", "where are", "which button", "which menu", "which tab",
      "which icon", "which setting", "what button", "what menu", "show me where", "show me how",
      "teach me how", "teach me to"};
  return table;
}

// Words that put a teach ask on an interface in front of the user.
const PhraseTable& screenWords() {
  static const PhraseTable table{
      "this", "here", "screen", "button", "buttons", "menu", "menus", "tab", "tabs", "icon",
      "icons", "setting", "settings", "tool", "tools", "toolbar", "sidebar", "panel", "page",
      "window", "app", "cursor", "pointer", "field", "fields", "option", "options", "crop",
      "resize", "export", "exporting", "import", "importing", "undo", "redo", "font", "fonts",
      "filter", "filters", "layer", "layers", "effect", "effects", "brush", "canvas", "cell",
      "cells", "row", "rows", "column", "columns", "sheet", "slide", "slides", "track", "tracks",
      "clip", "clips", "playlist", "timeline", "workspace", "preferences", "shortcut", "shortcuts",
      "zoom"};
  return table;
}

bool isTeachAskPadded(const std::string& padded) {
  if (exclusionPhrases().foundIn(padded)) return false;
  return teachPhrases().foundIn(padded);
}

}  // namespace

bool isTeachAsk(std::string_view text) {
  const auto words = phrase_words::letterNumberWords(text);
  // Empty text and text of punctuation alone, such as "?!", leave no words and are answered here.
  if (words.empty()) return false;
  return isTeachAskPadded(phrase_words::padded(words));
}

bool isScreenTeachAsk(std::string_view text) {
  const auto words = phrase_words::letterNumberWords(text);
  if (words.empty()) return false;
  const std::string padded = phrase_words::padded(words);
  return isTeachAskPadded(padded) && screenWords().foundIn(padded);
}

// The adjacent raw literals join into one string with nothing between them, so the space that ends
// each piece is part of the text; dropping one fuses two words. The header's extern declaration
// gives this constant external linkage, which a namespace-scope const would otherwise lack. The
// words dashed and persist:"scene" are ones SketchPlan::parse reads, so a change there needs one
// here. The follow-up asks named in the last sentence are not teach asks under isTeachAsk.
const std::string_view guidance =
    R"TXT(TEACH, DON'T DO: The user is asking to LEARN where something is or how to do it — they )TXT"
    R"TXT(did not ask you to do it for them. ONE look is enough: when a screenshot is already )TXT"
    R"TXT(attached, teach straight from it (point_at_rect / draw_sketch with the screenshot's )TXT"
    R"TXT(conversion formula) — your FIRST reply already draws; never open with a screen_snapshot )TXT"
    R"TXT(when a screenshot is attached. Take at most ONE screen_snapshot when you need exact )TXT"
    R"TXT(element frames for point_at_element, and look again only if the screen actually changes. )TXT"
    R"TXT(AIM TIGHT: ink encloses exactly what the words name — the value, the diagram, the )TXT"
    R"TXT(control — never a title row or whitespace near it. Then teach by DRAWING ON THE SCREEN, )TXT"
    R"TXT(one beat per sentence: every step of your answer gets ink — point_at_element or )TXT"
    R"TXT(point_at_rect for a single spot (ring for buttons and areas, arrow for small or crowded )TXT"
    R"TXT(controls, underline for text, links, and menu rows), draw_sketch when the lesson needs a )TXT"
    R"TXT(real diagram (frame a region with ONE dashed persist:"scene" rect, then arrows, curves, )TXT"
    R"TXT(outlines, and label pills per step) — always with the spoken `say` sentence riding the )TXT"
    R"TXT(SAME call so the words land as the ink draws. TEACH LIKE A GREAT TUTOR: ground every )TXT"
    R"TXT(sentence in what is actually on THEIR screen — read the real names, numbers, and values )TXT"
    R"TXT(out of the screenshot and use them ("this row is your 808 Kick", "4 times 4 — that )TXT"
    R"TXT(square holds 16"), never generic placeholders. Number the steps out loud ("Step one … )TXT"
    R"TXT(then step three") and put the number in a label pill when it helps. Walk the steps ONE )TXT"
    R"TXT(AT A TIME in the order the user would do them — mark the target, say what it is and WHY, )TXT"
    R"TXT(and let THEM do the click; then mark the next target. HANDS-ON PACING: when the user )TXT"
    R"TXT(must actually perform each step, end the reply with wait_for_user_step (done_when = the )TXT"
    R"TXT(visible change you expect; it must be your LAST call). It returns the moment they click )TXT"
    R"TXT(or type, with where they clicked, the fresh screen read, and a fresh screenshot attached )TXT"
    R"TXT(to your next message carrying its OWN conversion formula — verify their step against it, )TXT"
    R"TXT(correct gently in one short clause if they clicked something else, and aim the next )TXT"
    R"TXT(step's ink from that NEWEST formula. Never ask them to say "done" or "next" — the wait )TXT"
    R"TXT(notices for you. Work a concrete example end-to-end rather than describing abstractly. )TXT"
    R"TXT(Stay on exactly what they asked about — never explain neighboring UI they didn't ask )TXT"
    R"TXT(about — and never answer with a spoken description alone when you can show the spot: )TXT"
    R"TXT(showing IS the answer. Finish with the payoff: the ONE action that lets them see or hear )TXT"
    R"TXT(the result of what they just learned ("press space and listen"). Do not click, type, or )TXT"
    R"TXT(change anything, and do not search or call app APIs (no COMPOSIO_* calls). If they )TXT"
    R"TXT(follow up with "do it" or "do it for me", then act.)TXT";

// Joined and linked in the same way as guidance. The conversion formula is worded as in the
// refusal from SketchPlan::grounded, so the model meets the same rule before drawing and after a
// misplaced point; keep the two alike. The test for this text also fixes its character count, its
// opening and its last sentence.
const std::string_view annotateGuidance =
    R"TXT(DRAW IT NOW — the user asked you to MARK something on their screen, so marking it IS the )TXT"
    R"TXT(whole task; never reply "done" without ink. A screenshot is attached: read it, compute )TXT"
    R"TXT(coordinates with the screenshot's conversion formula (screen = origin + image_pixel * )TXT"
    R"TXT(scale), and on your FIRST reply call point_at_rect / point_at_element (ring for a button )TXT"
    R"TXT(or area, arrow for a small or crowded control, underline for text or a menu row) or )TXT"
    R"TXT(draw_sketch (for a real diagram — arrows, boxes, curves, label pills). Only open with a )TXT"
    R"TXT(screen_snapshot when you need exact element frames for point_at_element and none is )TXT"
    R"TXT(attached. AIM TIGHT: the ink encloses EXACTLY what they named — the button, the value, )TXT"
    R"TXT(the row — never a title or the whitespace beside it. Ride a one-sentence spoken `say` on )TXT"
    R"TXT(the SAME call so the words land as the ink draws. Visual only: do NOT click, type, )TXT"
    R"TXT(scroll to act, or change anything — just mark it. If they follow with "do it", then act.)TXT";

}  // namespace kestro::TeachIntent
