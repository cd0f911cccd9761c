#include "core/intents/composio_intent.h"

#include <algorithm>

#include "core/guides/teach_intent.h"
#include "core/intents/ask_normalization.h"
#include "core/intents/document_artifact_intent.h"
#include "core/intents/local_media_intent.h"
#include "core/intents/natural_typing_intent.h"
#include "core/text/text.h"

namespace kestro::ComposioIntent {

namespace {

using Words = std::vector<std::string>;

// Tried in this order: "open up gmail" takes "open up", not "open".
const std::vector<std::string>& navigationVerbSource() {
  static const std::vector<std::string> verbs{
      "take me to", "navigate to", "go to", "head to", "pull up", "bring up", "open up", "open",
      "launch", "visit"};
  return verbs;
}

const std::vector<Words>& navigationVerbs() {
  static const std::vector<Words> verbs = [] {
    std::vector<Words> out;
    for (const auto& verb : navigationVerbSource()) out.push_back(text::split(verb, ' '));
    return out;
  }();
  return verbs;
}

const WordSet& leadingFillerWords() {
  static const WordSet set{
      "hey", "hi", "ok", "okay", "kestro", "kestrel", "can", "could", "would", "will", "you",
      "please", "just", "now", "quickly", "uh", "um"};
  return set;
}

const WordSet& trailingFillerWords() {
  static const WordSet set{
      "please", "thanks", "now", "for", "me", "real", "quick", "quickly", "in", "my", "the", "a",
      "new", "browser", "chrome", "safari", "tab", "window", "website", "site", "page"};
  return set;
}

const PhraseTable& explainPhrases() {
  static const PhraseTable table{
      "how it works", "how this works", "how that works", "how everything works",
      "how the site works", "how the app works", "how to use", "what it does", "show me around",
      "show me how", "explain how", "explain everything", "explain it", "give me a tour",
      "walk me through", "take me through", "talk me through", "teach me", "tell me everything"};
  return table;
}

const std::vector<Words>& serviceMarkerWordForms() {
  static const std::vector<Words> forms = [] {
    std::vector<Words> out;
    for (const auto& marker : serviceMarkers()) out.push_back(AskNormalization::normalizedWords(marker));
    return out;
  }();
  return forms;
}

// " " + lower-cased ask + " ": markers are looked for in it without word normalisation.
std::string markerText(std::string_view ask) { return phrase_words::spaced(text::lowercased(ask)); }

// A marker is present when it follows a space and is followed by a space, a comma, a full stop,
// a question mark or an apostrophe: never inside a longer word, and not before other characters.
bool markerPresent(const std::string& t, const std::string& marker) {
  for (std::size_t at = findAfterSpace(t, marker); at != std::string::npos;
       at = findAfterSpace(t, marker, at + 1)) {
    const auto next = at + 1 + marker.size();
    if (next < t.size()) {
      const char c = t[next];
      if (c == ' ' || c == ',' || c == '.' || c == '?' || c == '\'') return true;
    }
  }
  return false;
}

bool containsOnDeviceMarker(const std::string& t) {
  return std::any_of(onDeviceMarkers().begin(), onDeviceMarkers().end(),
                     [&](const std::string& m) { return t.find(m) != std::string::npos; });
}

bool startsWith(const Words& words, const Words& prefix) {
  return words.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), words.begin());
}

// The words without leading filler; answers whether a navigation verb starts them, and removes it
// when asked to.
bool takeNavigationVerb(Words& words, bool removeVerb) {
  std::size_t start = 0;
  while (start < words.size() && leadingFillerWords().contains(words[start])) ++start;
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(start));
  for (const auto& verb : navigationVerbs()) {
    if (startsWith(words, verb)) {
      if (removeVerb) words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(verb.size()));
      return true;
    }
  }
  return false;
}

}  // namespace

const std::vector<std::string>& serviceMarkers() {
  static const std::vector<std::string> markers{
      "gmail", "outlook", "google mail", "google doc", "google docs", "gdoc", "gdocs",
      "google sheet", "google sheets", "gsheet", "google slides", "google drive", "gdrive",
      "google calendar", "gcal", "google contacts", "google meet", "google forms", "google tasks",
      "slack", "notion", "reddit", "twitter", "linkedin", "github", "gitlab", "jira", "trello",
      "asana", "clickup", "monday.com", "hubspot", "salesforce", "zendesk", "intercom", "discord",
      "telegram", "whatsapp", "spotify", "shopify", "stripe", "quickbooks", "mailchimp", "sendgrid",
      "twilio", "calendly", "zoom", "dropbox", "airtable", "figma", "canva", "youtube", "instagram",
      "facebook", "tiktok", "pinterest", "wordpress", "webflow", "docusign", "typeform",
      "confluence", "bitbucket"};
  return markers;
}

const std::map<std::string, std::string>& toolkitAliases() {
  static const std::map<std::string, std::string> aliases{
      {"google mail", "gmail"},
      {"google doc", "googledocs"},
      {"google docs", "googledocs"},
      {"gdoc", "googledocs"},
      {"gdocs", "googledocs"},
      {"google sheet", "googlesheets"},
      {"google sheets", "googlesheets"},
      {"gsheet", "googlesheets"},
      {"google slides", "googleslides"},
      {"google drive", "googledrive"},
      {"gdrive", "googledrive"},
      {"google calendar", "googlecalendar"},
      {"gcal", "googlecalendar"},
      {"google contacts", "googlecontacts"},
      {"google meet", "googlemeet"},
      {"google forms", "googleforms"},
      {"google tasks", "googletasks"},
      {"monday.com", "monday"},
      {"twitter", "twitter"}};
  return aliases;
}

const std::vector<std::string>& onDeviceMarkers() {
  static const std::vector<std::string> markers{
      "on my screen", "on screen", "what am i looking at", "this window", "click the", "click on",
      "press the", "type into", "type it out", "read my screen", "what's on my screen",
      "whats on my screen", "point at", "point to", "highlight the"};
  return markers;
}

const std::vector<std::string>& destinationPlatformMarkers() {
  static const std::vector<std::string> markers{
      "google doc", "google docs", "gdoc", "gdocs", "google sheet", "google sheets", "gsheet",
      "google slides", "google drive", "gdrive"};
  return markers;
}

bool requiresExternalApp(std::string_view ask) {
  const std::string t = markerText(ask);
  if (phrase_words::isOnlySpacesAndTabs(t)) return false;
  if (containsOnDeviceMarker(t)) return false;
  if (NaturalTypingIntent::isNaturalTypingAsk(ask)) return false;
  // A document whose only named service is where it goes is built locally and delivered.
  if (DocumentArtifactIntent::isArtifactAsk(ask) && !namesNonDestinationService(ask)) return false;
  if (isBareNavigationAsk(ask)) return false;
  if (LocalMediaIntent::isLocalMediaAsk(ask)) return false;
  if (TeachIntent::isTeachAsk(ask)) return false;
  if (isNavigateAndExplainAsk(ask)) return false;
  return std::any_of(serviceMarkers().begin(), serviceMarkers().end(),
                     [&](const std::string& m) { return markerPresent(t, m); });
}

std::set<std::string> matchedServiceTokens(std::string_view ask) {
  const std::string t = markerText(ask);
  if (phrase_words::isOnlySpacesAndTabs(t)) return {};
  if (containsOnDeviceMarker(t)) return {};
  if (NaturalTypingIntent::isNaturalTypingAsk(ask)) return {};
  if (DocumentArtifactIntent::isArtifactAsk(ask) && !namesNonDestinationService(ask)) return {};
  if (isBareNavigationAsk(ask)) return {};
  if (isNavigateAndExplainAsk(ask)) return {};
  if (LocalMediaIntent::isLocalMediaAsk(ask)) return {};
  std::set<std::string> tokens;
  for (const auto& marker : serviceMarkers()) {
    if (!markerPresent(t, marker)) continue;
    const auto alias = toolkitAliases().find(marker);
    if (alias != toolkitAliases().end()) {
      tokens.insert(alias->second);
    } else {
      std::string token;
      for (const auto& word : AskNormalization::normalizedWords(marker)) token += word;
      tokens.insert(token);
    }
  }
  return tokens;
}

bool namesNonDestinationService(std::string_view ask) {
  const std::string t = markerText(ask);
  if (phrase_words::isOnlySpacesAndTabs(t)) return false;
  const auto& destinations = destinationPlatformMarkers();
  for (const auto& marker : serviceMarkers()) {
    if (std::find(destinations.begin(), destinations.end(), marker) != destinations.end()) continue;
    if (markerPresent(t, marker)) return true;
  }
  return false;
}

bool isBareNavigationAsk(std::string_view ask) {
  Words words = AskNormalization::normalizedWords(ask);
  if (!takeNavigationVerb(words, /*removeVerb=*/true)) return false;
  std::size_t start = 0;
  while (start < words.size() &&
         (words[start] == "the" || words[start] == "my" || words[start] == "a")) {
    ++start;
  }
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(start));
  while (!words.empty() && trailingFillerWords().contains(words.back())) words.pop_back();
  const auto& forms = serviceMarkerWordForms();
  return std::find(forms.begin(), forms.end(), words) != forms.end();
}

bool isNavigateAndExplainAsk(std::string_view ask) {
  Words words = AskNormalization::normalizedWords(ask);
  if (!takeNavigationVerb(words, /*removeVerb=*/false)) return false;
  return explainPhrases().foundIn(phrase_words::padded(words));
}

std::optional<std::string> searchToolName(const std::vector<std::string>& toolNames) {
  for (const auto& name : toolNames) {
    if (name.find("COMPOSIO_SEARCH_TOOLS") != std::string::npos) return name;
  }
  return std::nullopt;
}

std::optional<std::string> forcedSearchToolName(std::string_view userText,
                                                const std::vector<std::string>& toolNames) {
  if (!requiresExternalApp(userText)) return std::nullopt;
  return searchToolName(toolNames);
}

}  // namespace kestro::ComposioIntent
