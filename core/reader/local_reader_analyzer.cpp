/*
 * Narrows a text to a window for the model, formats the request, and turns the reply back into an
 * analysis. clip and userMessage serve the way out, parse the way back. parse looks each phrase up
 * in the text it is handed, so that text decides what survives. Both clip and parse search through
 * text::FoldedText, which lets a phrase match despite other case or accents.
 */
#include "core/reader/local_reader_analyzer.h"

#include <nlohmann/json.hpp>

#include <set>

#include "core/json/json.h"
#include "core/text/folded_search.h"
#include "core/text/text.h"

namespace kestro::LocalReaderAnalyzer {

namespace {

bool mentionsStubMode(const std::string& text) { return text::contains(text::lowercased(text), "stub mode"); }

}  // namespace

// Exact matches are not looked at, so an article that itself speaks of stub mode does not count
// through its quoted passages.
bool isStubAnalysis(const ReaderAnalysis& analysis) {
  if (analysis.searchSummary && mentionsStubMode(*analysis.searchSummary)) return true;
  for (const ReaderRelatedConcept& related : analysis.relatedConcepts)
    if (mentionsStubMode(related.reason)) return true;
  return false;
}

std::string clip(std::string_view text, std::string_view query, std::size_t limit) {
  const std::size_t count = text::characterCount(text);
  if (count <= limit) return std::string(text);
  const std::string needle = text::trimmed(query);
  if (needle.empty()) return text::prefix(text, limit);
  const text::FoldedText folded(text);
  const std::optional<text::FoldedText::Range> first = folded.find(needle);
  if (!first) return text::prefix(text, limit);
  // Signed arithmetic is needed from here on: a match near the start makes p - third negative,
  // which an unsigned type would wrap to a huge number.
  const auto p = static_cast<long long>(folded.characterOffset(first->begin));
  const long long third = static_cast<long long>(limit / 3);
  // With 50,000 characters and a limit of 16,000, a match at 40,000 asks for 34,667 but gets
  // 34,000, the last start that fills the window. A match at 1,000 asks for -4,333 and gets 0.
  const long long start = std::max(0LL, std::min(static_cast<long long>(count - limit), p - third));
  return text::slice(text, static_cast<std::size_t>(start), limit);
}

std::string userMessage(std::string_view query, std::string_view clippedText) {
  return text::trimmed("QUERY: " + std::string(query) + "\n\nARTICLE:\n" + std::string(clippedText));
}

std::optional<ReaderAnalysis> parse(std::string_view reply, std::string_view text, std::string_view query) {
  const std::size_t open = reply.find('{');
  const std::size_t close = reply.rfind('}');
  // A last brace before the first, as in "} nothing {", must stop here, or the length passed to
  // substr would be wrong.
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return std::nullopt;
  const std::optional<nlohmann::json> object = json::parseObject(reply.substr(open, close - open + 1));
  if (!object) return std::nullopt;

  std::optional<text::FoldedText> folded;  // made when the first phrase is checked
  // The text is folded at most once and only when a phrase needs checking; all three lookups below
  // share the result.
  auto occurs = [&](const std::string& phrase) {
    if (!folded) folded.emplace(text);
    return folded->contains(phrase);
  };
  // Shared by the exact matches, the query and the related concepts, so a phrase kept earlier
  // blocks its repeats in the later lists.
  std::set<std::string> seen;
  ReaderAnalysis analysis;

  if (const auto exact = object->find("exactMatches"); exact != object->end() && exact->is_array()) {
    for (const nlohmann::json& element : *exact) {
      if (!element.is_string()) continue;
      std::string phrase = text::trimmed(element.get<std::string>());
      // The occurrence test comes before the insert, so `seen` holds only phrases that were kept.
      if (text::characterCount(phrase) < 2 || !occurs(phrase)) continue;
      if (!seen.insert(text::lowercased(phrase)).second) continue;
      analysis.exactMatches.push_back(std::move(phrase));
    }
  }
  if (analysis.exactMatches.empty()) {
    // The two-character minimum is not applied to the query, so a single letter that occurs in the
    // text can stand in.
    std::string trimmedQuery = text::trimmed(query);
    if (!trimmedQuery.empty() && occurs(trimmedQuery)) {
      seen.insert(text::lowercased(trimmedQuery));
      analysis.exactMatches.push_back(std::move(trimmedQuery));
    }
  }
  if (const auto related = object->find("relatedConcepts"); related != object->end() && related->is_array()) {
    for (const nlohmann::json& element : *related) {
      if (!element.is_object()) continue;
      std::string phrase;
      // A phrase that is an empty string still counts as given: the word is then not consulted and
      // the entry is dropped below.
      if (const auto p = element.find("phrase"); p != element.end() && p->is_string()) {
        phrase = p->get<std::string>();
      } else if (const auto w = element.find("word"); w != element.end() && w->is_string()) {
        phrase = w->get<std::string>();
      }
      phrase = text::trimmed(phrase);
      if (text::characterCount(phrase) < 2 || !occurs(phrase)) continue;
      if (!seen.insert(text::lowercased(phrase)).second) continue;
      std::string reason;
      if (const auto r = element.find("reason"); r != element.end() && r->is_string()) reason = text::trimmed(r->get<std::string>());
      if (reason.empty()) reason = std::string(kDefaultReason);
      // The text lands in the phrase field even when it was read from "word".
      analysis.relatedConcepts.push_back({std::move(phrase), std::nullopt, std::move(reason)});
    }
  }
  if (const auto summary = object->find("searchSummary"); summary != object->end() && summary->is_string()) {
    std::string trimmed = text::trimmed(summary->get<std::string>());
    if (!trimmed.empty()) analysis.searchSummary = std::move(trimmed);
  }
  if (analysis.exactMatches.empty() && analysis.relatedConcepts.empty() && !analysis.searchSummary) return std::nullopt;
  return analysis;
}

}  // namespace kestro::LocalReaderAnalyzer
