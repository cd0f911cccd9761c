/*
 * Decodes the service's JSON replies into records, and derives from them the labels and sentences
 * the user sees. Both decoders parse the body into a local JSON object, check its members through
 * the two string helpers, and build the record only from members that passed, so one bad member
 * yields no record at all. Labels are worked out later, on demand, from a decoded or locally made
 * analysis.
 */
#include "core/reader/reader_records.h"

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/text/text.h"

namespace kestro {

namespace {

using Json = nlohmann::json;

// A required string member: absent when missing, null or not a string.
const std::string* requiredString(const Json& object, const char* key) {
  // The pointer leads into `object` itself, so it is valid only while that object lives unchanged.
  // An empty string is present, not absent.
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// An optional string member: present and a string, or missing or null (nullopt inside); a member
// of another type fails the record (the outer nullopt).
std::optional<std::optional<std::string>> optionalString(const Json& object, const char* key) {
  const auto it = object.find(key);
  // The typed empty value fills the outer optional with an empty inner one. Returning std::nullopt
  // here would instead report a failure and reject each record that leaves the key out.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::nullopt;
  return std::optional<std::string>(it->get<std::string>());
}

std::optional<ReaderRelatedConcept> decodeRelated(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* reason = requiredString(value, "reason");
  const auto phrase = optionalString(value, "phrase");
  const auto word = optionalString(value, "word");
  // `!phrase` and `!word` test only the outer optional: a missing or null member passes, a number
  // does not.
  if (!reason || !phrase || !word) return std::nullopt;
  return ReaderRelatedConcept{*phrase, *word, *reason};
}

}  // namespace

std::vector<ReaderRelatedPair> relatedPairs(const ReaderAnalysis& analysis) {
  std::vector<ReaderRelatedPair> pairs;
  for (const ReaderRelatedConcept& related : analysis.relatedConcepts) {
    std::string label = related.phrase ? text::trimmed(*related.phrase) : std::string();
    // Emptiness is tested after trimming, so a phrase of "   " gives way to the word "solar".
    if (label.empty() && related.word) label = text::trimmed(*related.word);
    if (!label.empty()) pairs.push_back({std::move(label), related.reason});
  }
  return pairs;
}

std::vector<std::string> relatedPhrases(const ReaderAnalysis& analysis) {
  std::vector<std::string> phrases;
  for (ReaderRelatedPair& pair : relatedPairs(analysis)) phrases.push_back(std::move(pair.phrase));
  return phrases;
}

std::string ArticleReaderError::description() const {
  switch (kind) {
    case Kind::message:
      return text;
    case Kind::unreachable:
      return "Can't reach Kestro Reader at " + text +
             " \u2014 check the Kestro API URL in Settings \u2192 Brain & Search (under Kestro subscription), and that "
             "the site is up.";
    // Leaves the switch for the shared sentence below, which also ends the function for a value
    // outside the enumerators.
    case Kind::invalidResponse:
      break;
  }
  return "Unexpected response from Kestro Reader.";
}

std::optional<ReaderArticle> decodeReaderArticle(std::string_view body) {
  const std::optional<Json> object = json::parseObject(body);
  if (!object) return std::nullopt;
  // These pointers borrow from `object`; the record built at the end copies the strings before it
  // is destroyed.
  const std::string* title = requiredString(*object, "title");
  const std::string* author = requiredString(*object, "author");
  const std::string* date = requiredString(*object, "date");
  const std::string* content = requiredString(*object, "content");
  const auto excerpt = optionalString(*object, "excerpt");
  if (!title || !author || !date || !content || !excerpt) return std::nullopt;
  return ReaderArticle{*title, *author, *date, *content, *excerpt};
}

std::optional<ReaderAnalysis> decodeReaderAnalysis(std::string_view body) {
  const std::optional<Json> object = json::parseObject(body);
  if (!object) return std::nullopt;
  const auto exact = object->find("exactMatches");
  const auto related = object->find("relatedConcepts");
  const auto summary = optionalString(*object, "searchSummary");
  // Each end() test must come before its is_array(), since an end iterator may not be
  // dereferenced.
  if (exact == object->end() || !exact->is_array() || related == object->end() || !related->is_array() || !summary)
    return std::nullopt;
  ReaderAnalysis analysis;
  for (const Json& match : *exact) {
    if (!match.is_string()) return std::nullopt;
    analysis.exactMatches.push_back(match.get<std::string>());
  }
  for (const Json& value : *related) {
    // Hides the iterator of the same name inside the body only; the loop's range was evaluated
    // before.
    std::optional<ReaderRelatedConcept> related = decodeRelated(value);
    if (!related) return std::nullopt;
    analysis.relatedConcepts.push_back(std::move(*related));
  }
  analysis.searchSummary = *summary;
  return analysis;
}

}  // namespace kestro
