#include "core/mcp/composio_app_suggestion_engine.h"

#include <algorithm>

#include "core/mcp/mcp_suggestion_engine.h"
#include "core/text/text.h"

namespace kestro::ComposioAppSuggestionEngine {

namespace {

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lowered(std::string_view s) { return isAscii(s) ? text::asciiLower(s) : text::lowercased(s); }

std::size_t characters(std::string_view word) {
  if (isAscii(word)) return word.size();
  std::size_t count = 0;
  for (char32_t c : text::toUtf32(word)) count += text::isMark(c) ? 0 : 1;
  return count;
}

// "docs" → "doc"; "class" and "bus" stay.
void dropPluralS(std::string& word) {
  if (characters(word) >= 4 && text::endsWith(word, "s") && !text::endsWith(word, "ss")) word.pop_back();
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
  std::vector<std::string> words = suggestionWords(lowered(text));
  for (std::string& word : words) dropPluralS(word);
  return words;
}

std::optional<int> matchScore(const ComposioToolkit& toolkit, const std::unordered_set<std::string>& textTokens) {
  std::vector<std::string> nameWords = tokens(toolkit.name);
  std::erase_if(nameWords, [](const std::string& word) { return characters(word) < 2; });
  const bool allPresent = !nameWords.empty() && std::all_of(nameWords.begin(), nameWords.end(), [&](const auto& word) {
    return textTokens.count(word) != 0;
  });
  const bool oneGenericWord = nameWords.size() == 1 && genericTokens().count(nameWords.front());
  if (allPresent && !oneGenericWord) {
    std::size_t letters = 0;
    for (const std::string& word : nameWords) letters += characters(word);
    return static_cast<int>(1000 * nameWords.size() + letters);
  }
  std::string slug = lowered(toolkit.slug);
  dropPluralS(slug);
  if (characters(slug) >= 4 && !genericTokens().count(slug) && textTokens.count(slug)) {
    return static_cast<int>(1000 + characters(slug));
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
    if (enabledSlugs.count(lowered(toolkit.slug))) continue;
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
