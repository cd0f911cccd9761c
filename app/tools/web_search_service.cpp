/*
 * Sends one query to the search service and turns the reply into labelled results. Input is
 * checked before any request goes out, then the reply is judged from the outside in: transport,
 * status, JSON shape, single items. Failures with a known cause become typed errors with a text
 * for the user, while an empty query and other HTTP statuses come back as a response without
 * results that carries a message. The key test runs through the same search.
 */
#include "app/tools/web_search_service.h"

#include "core/json/json.h"
#include "core/text/text.h"
#include "core/tools/source_site_label.h"

#include <nlohmann/json.hpp>

namespace kestro {

std::string WebSearchServiceError::description() const {
  switch (kind) {
    case Kind::missingAPIKey:
      return "I need a web search API key to look that up. Add one in Settings → Brain & Search → Web search "
             "(shown after choosing “Bring your own key”).";
    case Kind::invalidResponse: return "Web search returned an unexpected response.";
    case Kind::rejectedKey: return "Web search key was rejected. Check it in Settings → Brain & Search → Web search.";
    case Kind::rateLimited: return "Web search is rate-limited. Try again in a minute.";
    case Kind::offline: return "Couldn't reach the search service. Check your connection.";
    // The one kind whose text is not fixed: it passes on what the HTTP client reported.
    case Kind::transport: return transportMessage;
  }
  return transportMessage;
}

QUrl WebSearchService::defaultEndpoint() { return QUrl(QStringLiteral("https://api.tavily.com/search")); }

WebSearchService::WebSearchService(HttpClient& http, QUrl endpoint) : http_(http), endpoint_(std::move(endpoint)) {}

QCoro::Task<std::variant<WebSearchResponse, WebSearchServiceError>> WebSearchService::search(std::string query,
                                                                                          std::string apiKey,
                                                                                          CancellationToken cancel) {
  using Error = WebSearchServiceError;
  // Trimmed first, so a key pasted with a stray line break still works and one made of blanks
  // counts as missing.
  const std::string key = text::trimmed(apiKey);
  if (key.empty()) co_return Error::of(Error::Kind::missingAPIKey);
  const std::string trimmedQuery = text::trimmed(query);
  // Not an error of the service: the caller gets an ordinary response with no results and this
  // message.
  if (trimmedQuery.empty()) co_return WebSearchResponse{{}, std::string("Missing search query.")};

  nlohmann::json body = {{"api_key", key}, {"query", trimmedQuery}, {"max_results", kMaxResults}, {"include_answer", false}};
  HttpRequest request;
  request.url = endpoint_;
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = json::canonical(body);
  request.bodySecrets = {key};  // the key travels in the body: https only (loopback aside)
  request.timeout = std::chrono::seconds(20);
  // A search answers a short list at once; one that trickles is given up on.
  request.deadline = std::chrono::seconds(30);
  const HttpResponse response = co_await http_.send(std::move(request), std::move(cancel));

  // Must come before the status checks, since without a completed exchange there is no status to
  // judge.
  if (!response.ok()) co_return transportFailure(response.error);
  // Both statuses are read as a problem with the key, which sends the user to the settings and not
  // into a retry.
  if (response.status == 401 || response.status == 403) co_return Error::of(Error::Kind::rejectedKey);
  if (response.status == 429) co_return Error::of(Error::Kind::rateLimited);
  if (response.status != 200) {
    // The reply goes on to the model, the panel and the logs: whatever the server echoed of the
    // request is masked first.
    const std::string text = text::isValidUtf8(response.body) ? response.masked(response.body) : std::string();
    co_return WebSearchResponse{{}, "Web search failed (HTTP " + std::to_string(response.status) + "). " + text};
  }

  const auto parsed = json::parseObject(response.body);
  if (!parsed) co_return Error::of(Error::Kind::invalidResponse);
  const auto results = parsed->find("results");
  // A missing list is an invalid response, but an empty one is fine and gives a response with no
  // results.
  if (results == parsed->end() || !results->is_array()) co_return Error::of(Error::Kind::invalidResponse);
  WebSearchResponse out;
  for (const auto& item : *results) {
    // An entry that is not an object discards the whole reply, as the format is then not the
    // expected one. An object that merely lacks a text title or url is skipped below, and the
    // others are kept.
    if (!item.is_object()) co_return Error::of(Error::Kind::invalidResponse);
    const auto title = item.find("title");
    const auto url = item.find("url");
    if (title == item.end() || !title->is_string() || url == item.end() || !url->is_string()) continue;
    WebSearchResult result;
    result.title = title->get<std::string>();
    result.url = url->get<std::string>();
    // "content" wins over "snippet"; when neither holds a string, the result is still kept with
    // its snippet left as it was.
    if (const auto content = item.find("content"); content != item.end() && content->is_string()) {
      result.snippet = content->get<std::string>();
    } else if (const auto snippet = item.find("snippet"); snippet != item.end() && snippet->is_string()) {
      result.snippet = snippet->get<std::string>();
    }
    result.siteLabel = SourceSiteLabel::resolveURL(result.url);
    out.results.push_back(std::move(result));
  }
  co_return out;
}

WebSearchServiceError WebSearchService::transportFailure(const HttpError& error) {
  using Error = WebSearchServiceError;
  // These two kinds point to the connection, so the user is told to check it. Any other kind keeps
  // its own message.
  if (error.kind == HttpErrorKind::connectionFailed || error.kind == HttpErrorKind::network)
    return Error::of(Error::Kind::offline);
  return Error::of(Error::Kind::transport, error.message);
}

QCoro::Task<std::variant<std::string, WebSearchServiceError>> WebSearchService::testSearch(std::string apiKey) {
  // Sends a real request with a fixed query, under the same checks and time limits as any search.
  // No token is passed, so the caller has no way to cancel it.
  const auto answer = co_await search("Kestro desktop assistant", std::move(apiKey));
  if (const auto* error = std::get_if<WebSearchServiceError>(&answer)) co_return *error;
  const WebSearchResponse& response = std::get<WebSearchResponse>(answer);
  // Has to precede the line below, which reads the first result.
  if (response.results.empty()) co_return std::string("Web search OK (no results for smoke query).");
  co_return "Web search OK — [" + response.results[0].siteLabel + "] " + response.results[0].title;
}

}  // namespace kestro
