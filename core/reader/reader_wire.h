#pragma once
// The wire of the reader service ("Kestro Reader", on the account service's base address):
// POST /api/reader/fetch-article {"url"} answers a bare ReaderArticle, POST /api/reader/analyze
// {"text","query"} a bare ReaderAnalysis; an error reply may carry {"error": text}. No envelope,
// no bearer token.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::ReaderWire {

// The account service's registered domain; the service answers on its www form.
inline constexpr std::string_view kBareServiceDomain = "kestro.app";
inline constexpr std::string_view kFetchPath = "/api/reader/fetch-article";
inline constexpr std::string_view kAnalyzePath = "/api/reader/analyze";
// The text sent for analysis is cut to this many characters; the query is never cut.
inline constexpr std::size_t kAnalyzeTextLimit = 120'000;

// The base address as the requests use it: trimmed, trailing slashes dropped (a lone "/"
// stays), and the bare service domain (in any letter case) turned into its www form, keeping
// scheme, user, port, path, query and fragment. Any other host keeps its spelling.
std::string normalizedBase(std::string_view base);

// Compact JSON bodies of the two requests.
std::string fetchBody(std::string_view articleURL);
std::string analyzeBody(std::string_view text, std::string_view query);

// The sentence of a non-2xx reply: the body's "error" trimmed when it is a string that is not
// blank, else "Reader request failed (HTTP <status>).".
std::string failureMessage(int status, std::string_view body);

}  // namespace kestro::ReaderWire
