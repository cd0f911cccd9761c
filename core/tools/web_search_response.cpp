/*
 * Turns search results into two texts, JSON that can be read back and a numbered block for the
 * model, and hashes single results. What encoding writes is what parsing demands: valid UTF-8, a
 * results array and four strings in each entry, with the error optional. Neither gives a partial
 * answer, so one bad entry fails the whole call.
 */
#include "core/tools/web_search_response.h"

#include "core/json/json.h"
#include "core/text/text.h"
#include "core/tools/hash_combine.h"

#include <nlohmann/json.hpp>

namespace kestro {
namespace {

// Uses find because operator[] on a const object has undefined behaviour for a missing key. A
// missing member and one of another type look the same to the caller.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::variant<std::string, WebSearchResponseEncodeError> WebSearchResponse::encodedJSONString() const {
  // The JSON writer would quietly repair bad bytes; a result that carries them is refused
  // instead, so a reader never sees text that differs from what was found.
  auto valid = [](const std::string& s) { return kestro::text::isValidUtf8(s); };
  for (const auto& r : results) {
    if (!valid(r.title) || !valid(r.url) || !valid(r.snippet) || !valid(r.siteLabel)) {
      return WebSearchResponseEncodeError{};
    }
  }
  if (error && !valid(*error)) return WebSearchResponseEncodeError{};

  nlohmann::json document = nlohmann::json::object();
  // Starts as an explicit array: a default json value is null, so with no results the text would
  // carry null, which parseJSON refuses.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& result : results) {
    list.push_back({{"title", result.title},
                    {"url", result.url},
                    {"snippet", result.snippet},
                    {"siteLabel", result.siteLabel}});
  }
  document["results"] = std::move(list);
  // Presence decides, not content, so an empty error string is still written.
  if (error) document["error"] = *error;
  return kestro::json::canonical(document);
}

std::optional<WebSearchResponse> WebSearchResponse::parseJSON(std::string_view text) {
  if (!kestro::text::isValidUtf8(text)) return std::nullopt;
  auto document = kestro::json::parseObject(text);
  if (!document) return std::nullopt;
  auto list = document->find("results");
  if (list == document->end() || !list->is_array()) return std::nullopt;

  WebSearchResponse response;
  response.results.reserve(list->size());
  for (const auto& entry : *list) {
    if (!entry.is_object()) return std::nullopt;
    auto title = stringMember(entry, "title");
    auto url = stringMember(entry, "url");
    auto snippet = stringMember(entry, "snippet");
    auto siteLabel = stringMember(entry, "siteLabel");
    // Must come before the moves below, which dereference all four optionals. An empty string
    // counts as present.
    if (!title || !url || !snippet || !siteLabel) return std::nullopt;
    response.results.push_back({std::move(*title), std::move(*url), std::move(*snippet), std::move(*siteLabel)});
  }
  if (auto error = document->find("error"); error != document->end() && !error->is_null()) {
    if (!error->is_string()) return std::nullopt;
    response.error = error->get<std::string>();
  }
  return response;
}

std::string WebSearchResponse::modelContextBlock() const {
  // The lines are joined by single line breaks: a blank line stands before each result, and
  // the block ends with one line break whether or not there are results.
  std::string block =
      "[Web search results \u2014 answer using ONLY this information.\n"
      "Sources appear separately in the HUD with site tags; you may end with \"See sources below.\"\n"
      "Do not invent URLs or facts not supported by these snippets.]\n";
  std::size_t number = 1;
  for (const auto& result : results) {
    block += '\n';
    block += std::to_string(number++);
    block += ". [";
    block += result.siteLabel;
    block += "] ";
    block += result.title;
    block += "\n   URL: ";
    block += result.url;
    block += '\n';
    // Without a snippet the entry ends after its URL line instead of showing an empty label.
    if (!result.snippet.empty()) {
      block += "   Snippet: ";
      block += result.snippet;
      block += '\n';
    }
  }
  return block;
}

}  // namespace kestro

// Mixes the same four fields that the defaulted operator== compares, so equal results hash alike,
// as unordered containers require. The comparison picks up a new field by itself; this function
// does not.
std::size_t std::hash<kestro::WebSearchResult>::operator()(const kestro::WebSearchResult& r) const {
  std::size_t seed = 0;
  kestro::hashCombine(seed, r.title);
  kestro::hashCombine(seed, r.url);
  kestro::hashCombine(seed, r.snippet);
  kestro::hashCombine(seed, r.siteLabel);
  return seed;
}
