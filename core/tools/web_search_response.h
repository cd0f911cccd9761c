#pragma once
// The result document of the web_search tool: the same findings are shown to the user as a
// list of sources with site tags and handed to the model as a context block.
//
// JSON: {"results":[{"title","url","snippet","siteLabel"}...],"error":"..."} where "error" is
// written only when present and may be missing or null when read.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestro {

struct WebSearchResult {
  std::string title;
  std::string url;
  std::string snippet;
  std::string siteLabel;  // the human label of the result's site (SourceSiteLabel)

  friend bool operator==(const WebSearchResult&, const WebSearchResult&) = default;
};

// Encoding failed, or the encoded text would not be valid UTF-8.
struct WebSearchResponseEncodeError {
  static constexpr std::string_view domain = "WebSearchResponse";
  static constexpr int code = 1;
  friend bool operator==(const WebSearchResponseEncodeError&, const WebSearchResponseEncodeError&) = default;
};

struct WebSearchResponse {
  std::vector<WebSearchResult> results;
  std::optional<std::string> error;

  friend bool operator==(const WebSearchResponse&, const WebSearchResponse&) = default;

  // Compact UTF-8 JSON text, the tool's result.
  std::variant<std::string, WebSearchResponseEncodeError> encodedJSONString() const;
  // Absent when the text is not UTF-8 JSON of the form above.
  static std::optional<WebSearchResponse> parseJSON(std::string_view text);
  // The block given to the model after a search: three header lines, a blank line, then each
  // result numbered with its site label, URL and (when not empty) snippet, each followed by a
  // blank line. The error is not part of it.
  std::string modelContextBlock() const;
};

}  // namespace kestro

template <>
struct std::hash<kestro::WebSearchResult> {
  std::size_t operator()(const kestro::WebSearchResult& r) const;
};
