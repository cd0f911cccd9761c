/*
 * Decides from the user's words, the frontmost app and the offered tool names whether a turn is
 * about an online document. Words and app names are lowercased and then searched for fixed
 * phrases. shouldPreferComposio joins that answer with the check that both router tools are
 * offered, and filterTools in the header makes the same two checks before it drops the screen
 * tools. Nothing is kept between calls except constant tables built on first use.
 */
#include "core/mcp/cloud_app_routing.h"

#include <algorithm>

#include "core/guides/phrase_table.h"
#include "core/intents/composio_intent.h"
#include "core/intents/document_artifact_intent.h"
#include "core/intents/natural_typing_intent.h"
#include "core/text/text.h"

namespace kestro::CloudAppRouting {

namespace {

using Match = PhraseTable::Match;

// The online office suite's document host without its top-level domain.
constexpr std::string_view kDocumentHostFragment = "docs.google";

const PhraseTable& cloudFileMarkers() {
  static const PhraseTable table{
      {"google doc", "googledoc", "gdoc", "google sheet", "googlesheet", "gsheet",
       "google spreadsheet", "google slide", "googleslide", "gslide", "google form", "googleform",
       "gform", "google drive", "googledrive", "gdrive",
       // the suite's document, drive, spreadsheet and presentation hosts
       "docs.google", "drive.google", "sheets.google", "slides.google"},
      Match::Substring};
  return table;
}

// The space after "put" and "add" keeps words such as "computer" and "address" from counting as
// edits.
const PhraseTable& documentEditVerbs() {
  static const PhraseTable table{{"paste", "type", "write", "put ", "insert", "add "}, Match::Substring};
  return table;
}

// Narrower than cloudFileMarkers: naming a sheet, form or drive marks a file search as a cloud
// one, but does not by itself make a Google Docs turn.
const PhraseTable& namedGoogleDoc() {
  static const PhraseTable table{{"google doc", "googledoc", "gdoc"}, Match::Substring};
  return table;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Expects `app` lowercased. A browser name counts only together with "doc", so a Safari window
// titled "my doc" passes and one titled "hacker news" does not.
bool isOnlineDocument(const std::string& app) {
  return contains(app, "google docs") || contains(app, kDocumentHostFragment) ||
         (contains(app, "chrome") && contains(app, "doc")) ||
         (contains(app, "safari") && contains(app, "doc"));
}

}  // namespace

const std::set<std::string>& screenFallbackToolNames() {
  static const std::set<std::string> names{"copy_to_clipboard", "screen_snapshot", "screen_act",
                                           "screen_click_at"};
  return names;
}

// The whole name must match, unlike the router tools, which are found by a part of their names.
bool isScreenFallbackTool(std::string_view name) {
  const auto& names = screenFallbackToolNames();
  return names.find(std::string(name)) != names.end();
}

// A part of the name is enough because a prefix may stand before it, as in
// mcp__composio__COMPOSIO_SEARCH_TOOLS. The two parts may be found in different names, but both
// must be there.
bool hasComposioRouter(const std::vector<std::string>& toolNames) {
  const auto has = [&](std::string_view part) {
    return std::any_of(toolNames.begin(), toolNames.end(),
                       [&](const std::string& name) { return contains(name, part); });
  };
  return has("COMPOSIO_SEARCH_TOOLS") && has("COMPOSIO_MULTI_EXECUTE_TOOL");
}

// The order decides: live typing and local document files are ruled out before the words are
// searched, so "write a report in google docs" answers false although it names Google Docs.
bool requestsGoogleDocs(std::string_view userText, const std::optional<std::string>& frontmostApp) {
  if (NaturalTypingIntent::isNaturalTypingAsk(userText)) return false;
  // A document file to be made whose only named service is where it goes is built locally.
  if (DocumentArtifactIntent::isArtifactAsk(userText) &&
      !ComposioIntent::namesNonDestinationService(userText)) {
    return false;
  }
  const std::string words = text::lowercased(userText);
  if (namedGoogleDoc().foundIn(words)) return true;
  // An open document is not enough; the words must also ask for an edit. With Google Docs in
  // front, "paste this there" is true and "summarise it" is false.
  if (frontmostApp && isOnlineDocument(text::lowercased(*frontmostApp))) {
    return documentEditVerbs().foundIn(words);
  }
  return false;
}

bool queryTargetsCloudFile(std::string_view query) {
  return cloudFileMarkers().foundIn(text::lowercased(query));
}

bool shouldPreferComposio(std::string_view userText, const std::optional<std::string>& frontmostApp,
                          const std::vector<std::string>& toolNames) {
  return hasComposioRouter(toolNames) && requestsGoogleDocs(userText, frontmostApp);
}

std::string blockedScreenFallbackMessage(std::string_view toolName) {
  return std::string(toolName) +
         " cannot write into Google Docs in a browser \u2014 Docs is a canvas, not a normal text "
         "field. Use Composio instead: call COMPOSIO_SEARCH_TOOLS with a use_case like \"create a "
         "Google Doc with this text\" or \"append text to a Google Doc\", then run the discovered "
         "slug with COMPOSIO_MULTI_EXECUTE_TOOL.";
}

}  // namespace kestro::CloudAppRouting
