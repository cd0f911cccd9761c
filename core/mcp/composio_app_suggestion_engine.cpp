/*
 * Scores the toolkits of a catalog that are not yet enabled against the words of a text and
 * returns a copy of the best one. suggest() turns the text into a set of tokens once, and
 * matchScore() cuts the toolkit's name with the same tokens(), so both sides are lower-cased and
 * lose a plural "s" alike. The 1000 points per name word let a matching two-word name beat a
 * one-word one. Nothing is kept between calls but the constant word list.
 */
#include "core/mcp/composio_app_suggestion_engine.h"

#include <algorithm>

#include "core/mcp/mcp_suggestion_engine.h"
#include "core/text/text.h"

namespace kestro::ComposioAppSuggestionEngine {

namespace {

// "docs" → "doc"; "class" and "bus" stay.
void dropPluralS(std::string& word) {
  // The result need not be a real word: "canvas" turns into "canva" in text and name alike, so the
  // two still meet.
  if (suggestionCharacters(word) >= 4 && text::endsWith(word, "s") && !text::endsWith(word, "ss")) word.pop_back();
}

}  // namespace

const std::unordered_set<std::string>& genericTokens() {
  static const std::unordered_set<std::string> tokens{
      "mail",  "email",  "calendar", "note",    "doc",      "task",  "file",  "chat",  "text",  "call",  "phone",
      "home",  "news",   "map",      "drive",   "search",   "weather", "music", "video", "photo", "contact",
      "reminder", "sheet", "form",   "slide",   "page",     "board", "table", "list",  "event", "message"};
  return tokens;
}

std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> words = suggestionWords(suggestionLowered(text));
  for (std::string& word : words) dropPluralS(word);
  return words;
}

std::optional<int> matchScore(const ComposioToolkit& toolkit, const std::unordered_set<std::string>& textTokens) {
  std::vector<std::string> nameWords = tokens(toolkit.name);
  std::erase_if(nameWords, [](const std::string& word) { return suggestionCharacters(word) < 2; });
  const bool allPresent = !nameWords.empty() && std::all_of(nameWords.begin(), nameWords.end(), [&](const auto& word) {
    return textTokens.count(word) != 0;
  });
  const bool oneGenericWord = nameWords.size() == 1 && genericTokens().count(nameWords.front());
  if (allPresent && !oneGenericWord) {
    std::size_t letters = 0;
    for (const std::string& word : nameWords) letters += suggestionCharacters(word);
    // A name with the words "google" and "doc" scores 2000 + 9 = 2009, above the 1005 of "slack".
    return static_cast<int>(1000 * nameWords.size() + letters);
  }
  // The slug is looked up as one word: "googledocs" becomes "googledoc" and scores 1009 when the
  // text has it unspaced, though the name's two words are absent.
  std::string slug = suggestionLowered(toolkit.slug);
  dropPluralS(slug);
  if (suggestionCharacters(slug) >= 4 && !genericTokens().count(slug) && textTokens.count(slug)) {
    return static_cast<int>(1000 + suggestionCharacters(slug));
  }
  return std::nullopt;
}

std::optional<ComposioToolkit> suggest(std::string_view text, const std::vector<ComposioToolkit>& catalog,
                                       const std::set<std::string>& enabledSlugs) {
  const std::vector<std::string> words = tokens(text);
  if (words.empty()) return std::nullopt;
  const std::unordered_set<std::string> textTokens(words.begin(), words.end());
  const ComposioToolkit* best = nullptr;
  int bestScore = 0;
  for (const ComposioToolkit& toolkit : catalog) {
    if (enabledSlugs.count(suggestionLowered(toolkit.slug))) continue;
    const std::optional<int> score = matchScore(toolkit, textTokens);
    if (score && (best == nullptr || *score > bestScore)) {
      best = &toolkit;
      bestScore = *score;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace kestro::ComposioAppSuggestionEngine
