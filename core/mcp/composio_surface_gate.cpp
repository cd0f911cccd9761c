/*
 * Decides whether a conversation can go without tools, and recognises router tools by name.
 * isToollessConversation joins the user's text and the recent context, normalises them once and
 * runs the result through phrase tables, where the first hit ends the search with false. Two
 * classifiers then look at the user's text alone. True means that no check objected, so adding a
 * marker can only make that answer rarer.
 */
#include "core/mcp/composio_surface_gate.h"

#include <algorithm>

#include "core/guides/phrase_table.h"
#include "core/guides/teach_intent.h"
#include "core/intents/composio_intent.h"
#include "core/intents/task_model_router.h"
#include "core/text/text.h"

namespace kestro::ComposioSurfaceGate {

namespace {

using Match = PhraseTable::Match;

// Spaces inside the needles act as word edges: " it " needs the whole word and leaves "item"
// alone, while " tab" also hits "table". The table is built on the first call and kept, as are the
// others below.
const PhraseTable& deicticScreenMarkers() {
  static const PhraseTable table{
      {" this", " that", " these", " those", " here", " it ", " screen", " window", " tab",
       " cursor", " button", " menu", " icon", " looking at"},
      Match::Substring};
  return table;
}

// A needle without a trailing space takes in longer forms, so " schedule" finds "scheduled"; a
// closed one such as " ring " does not find "rings". Needles must be lower case, because the
// searched text is.
const PhraseTable& actionMarkers() {
  static const PhraseTable table{
      {" send", " email", " e-mail", " message ", " text ", " dm ", " call ", " ring ", " post ",
       " tweet", " share", " reply", " forward", " schedule", " book ", " remind", " cancel",
       " invite", " rsvp", " draft", " compose", " create", " make ", " build ", " add ", " delete",
       " remove", " update", " edit ", " rename", " move ", " upload", " download", " sync",
       " fetch", " open ", " launch", " play ", " pause", " sign in", " log in", " login", " pay ",
       " buy ", " order ", " checkout", " subscribe", " search ", " look up", " find ", " list ",
       " pull up", " show me", " set up", " set a ", " start a ", " join ", " draft ", " reserve",
       " submit", " close", " quit", " click", " press", " type", " scroll", " copy", " paste",
       " mute", " unmute", " stop", " read ", " write", " summarize", " translate", " circle",
       " check", " look", " go to ", " turn ", " set ", " show ", " draw", " sketch", " highlight",
       " underline", " annotate", " point at", " point to", " point out", " mark "},
      Match::Substring};
  return table;
}

// Needles without a leading space match inside words too, so "file" also hits "profile". " app "
// is closed on both sides to leave out "apple", which is why " apps " has its own entry.
const PhraseTable& dataMarkers() {
  static const PhraseTable table{
      {" my ", " mine ", " our ", "email", "inbox", "calendar", "meeting", "reminder", "todo",
       "to-do", "message", " chat", " dm ", "notification", "contact", "spreadsheet", "sheet",
       "document", " doc", "note", "file", "folder", "playlist", " song", " track", "repo", "issue",
       "ticket", "pull request", "channel", "workspace", "invoice", "receipt", "subscription",
       "account", "event", "browser", " app ", " apps ", "page", " site", "website", "video",
       " music", " safari", " chrome", " firefox"},
      Match::Substring};
  return table;
}

// Words pointing to facts that change with time; " current" also covers "currently".
const PhraseTable& liveInfoMarkers() {
  static const PhraseTable table{
      {" weather", " forecast", " news", " headline", " price", " score", " stock", " today",
       " tonight", " latest", " current", " right now", " yesterday", " tomorrow", " this week",
       " last week", " last night", " recent", " happening", " outage", " rates", " game", " rain",
       " yet "},
      Match::Substring};
  return table;
}

// A service marker after a space (only a leading space: a marker also matches the start of a
// longer word here, which errs on the side of offering tools).
const PhraseTable& leadingSpaceServiceMarkers() {
  static const PhraseTable table = [] {
    std::vector<std::string> needles;
    for (const auto& marker : ComposioIntent::serviceMarkers()) needles.push_back(' ' + marker);
    return PhraseTable{needles, Match::Substring};
  }();
  return table;
}

const PhraseTable& onDeviceMarkers() {
  static const PhraseTable table{ComposioIntent::onDeviceMarkers(), Match::Substring};
  return table;
}

}  // namespace

// The context counts as much as the message for the tables: "ok" after "open my inbox" is not
// toolless, because " open " matches in the joined text.
bool isToollessConversation(std::string_view userText, std::string_view recentContext) {
  std::string joined(userText);
  // Keeps the last word of the message from running into the first of the context, which would
  // hide closed needles such as " it ".
  joined += ' ';
  joined += recentContext;
  const std::string t = phrase_words::spaced(text::lowercased(joined));
  // Every step can only say "not toolless"; the cheap substring tests go before the classifiers.
  if (phrase_words::isOnlySpacesAndTabs(t)) return false;
  if (leadingSpaceServiceMarkers().foundIn(t)) return false;
  if (onDeviceMarkers().foundIn(t)) return false;
  if (deicticScreenMarkers().foundIn(t)) return false;
  if (actionMarkers().foundIn(t)) return false;
  if (dataMarkers().foundIn(t)) return false;
  if (liveInfoMarkers().foundIn(t)) return false;
  // The user's words alone decide these two.
  if (TeachIntent::isTeachAsk(userText)) return false;
  if (TaskModelRouter::needsCapableToolModel(userText)) return false;
  return true;
}

bool isComposioRouterTool(std::string_view name) {
  // Matches anywhere in the name and in either case, but needs the underscore: "x_COMPOSIO_y"
  // counts, "composio" alone does not.
  return text::asciiLower(name).find("composio_") != std::string::npos;
}

}  // namespace kestro::ComposioSurfaceGate
