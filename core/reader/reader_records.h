#pragma once
// The smart reader's records: an article the reader service fetched, the analysis of a text
// against a query (exact passages, related concepts with their reasons, a summary), and the
// reader's error. The service's wire carries them as bare JSON objects; the local analysis and
// the clean-up make and change them too.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/value_or_error.h"

namespace kestro {

struct ReaderArticle {
  std::string title;
  std::string author;
  std::string date;
  std::string content;  // the readable text, shown and highlighted as plain text
  std::optional<std::string> excerpt;
  friend bool operator==(const ReaderArticle&, const ReaderArticle&) = default;
};

struct ReaderRelatedConcept {
  std::optional<std::string> phrase;  // as it stands in the text
  std::optional<std::string> word;    // used when the phrase is absent or blank
  std::string reason;
  friend bool operator==(const ReaderRelatedConcept&, const ReaderRelatedConcept&) = default;
};

struct ReaderAnalysis {
  std::vector<std::string> exactMatches;
  std::vector<ReaderRelatedConcept> relatedConcepts;
  std::optional<std::string> searchSummary;
  friend bool operator==(const ReaderAnalysis&, const ReaderAnalysis&) = default;
};

// A related concept as the panel lists it and the highlighter paints it.
struct ReaderRelatedPair {
  std::string phrase;
  std::string reason;
  friend bool operator==(const ReaderRelatedPair&, const ReaderRelatedPair&) = default;
};

// The label of each related concept (its phrase trimmed, else its word trimmed) with its reason
// unchanged, in order; a concept whose label is empty is left out.
std::vector<ReaderRelatedPair> relatedPairs(const ReaderAnalysis& analysis);
// The labels of relatedPairs, in order.
std::vector<std::string> relatedPhrases(const ReaderAnalysis& analysis);

// Every failure of the reader, with its sentence for the user.
struct ArticleReaderError {
  enum class Kind { message, unreachable, invalidResponse };
  Kind kind = Kind::invalidResponse;
  std::string text;  // the message itself, or the base address that could not be reached

  static ArticleReaderError message(std::string text) { return {Kind::message, std::move(text)}; }
  static ArticleReaderError unreachable(std::string baseURL) { return {Kind::unreachable, std::move(baseURL)}; }
  static ArticleReaderError invalidResponse() { return {Kind::invalidResponse, {}}; }

  std::string description() const;
  friend bool operator==(const ArticleReaderError&, const ArticleReaderError&) = default;
};

template <typename T>
using ReaderResult = ValueOrError<T, ArticleReaderError>;

// Strict decoding of a reply body: a required key that is missing, null or of another type
// fails the whole record; optional keys that are missing or null are absent; other keys are
// ignored. Absent when the body is not such an object.
std::optional<ReaderArticle> decodeReaderArticle(std::string_view body);
std::optional<ReaderAnalysis> decodeReaderAnalysis(std::string_view body);

}  // namespace kestro
