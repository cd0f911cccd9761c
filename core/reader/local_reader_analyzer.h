#pragma once
// The reader's second source of an analysis, after the reader service: the application's own
// language model is asked for the passages of a text that answer a query, and its reply is
// checked against the text. This half is pure: the stub test of a service answer, the window of
// the text that goes to the model, the request's message, and the reading of the reply. The call
// itself is LocalReaderAnalyzer::analyze (app/reader/local_reader_analyzer.h).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/reader/reader_records.h"

namespace kestro::LocalReaderAnalyzer {

// Characters of text sent to the model.
inline constexpr std::size_t kClipLimit = 16'000;
inline constexpr int kMaxOutputTokens = 800;
inline constexpr double kRequestTimeoutSeconds = 8;
// The managed account's model rung, and the model its reply is priced as.
inline constexpr std::string_view kManagedRung = "haiku";
inline constexpr std::string_view kManagedModelID = "claude-haiku-4-5";
inline constexpr std::string_view kOwnKeyEffort = "low";
inline constexpr std::string_view kDefaultReason = "Semantically related";
inline constexpr std::string_view kNoUsablePhrases = "Local analysis returned no usable phrases.";

// The summary, or any related concept's reason, mentions "stub mode" (letter case ignored).
bool isStubAnalysis(const ReaderAnalysis& analysis);

// The text when it has at most `limit` characters; otherwise `limit` characters around the
// first occurrence of the trimmed query (case and diacritics ignored), which then sits a third
// of the way in where the text allows; the first `limit` characters when the query is blank or
// absent.
std::string clip(std::string_view text, std::string_view query, std::size_t limit);

// "QUERY: " + query + "\n\nARTICLE:\n" + clipped text, trimmed.
std::string userMessage(std::string_view query, std::string_view clippedText);

// The analysis in the model's reply (the JSON object from its first "{" to its last "}"),
// keeping only phrases of two or more characters that occur in the whole text, each once
// (letter case ignored, exact matches first); the query stands in when no exact match is kept
// and it occurs in the text. Nothing when the reply holds no object, or no phrase and no summary
// is left.
std::optional<ReaderAnalysis> parse(std::string_view reply, std::string_view text, std::string_view query);

}  // namespace kestro::LocalReaderAnalyzer
