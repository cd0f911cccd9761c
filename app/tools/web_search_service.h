#pragma once
// The one client of the web-search service (Tavily): a query and the user's key in, a short list
// of results (title, address, snippet, site label) out. The caller fetches the key; this client
// never reads settings or secrets itself.

#include "app/net/http_client.h"
#include "core/tools/web_search_response.h"

#include <QUrl>

#include <string>
#include <variant>

namespace kestro {

struct WebSearchServiceError {
  enum class Kind { missingAPIKey, invalidResponse, rejectedKey, rateLimited, offline, transport };
  Kind kind = Kind::invalidResponse;
  std::string transportMessage;  // transport only: what the HTTP client said

  static WebSearchServiceError of(Kind kind, std::string message = {}) { return {kind, std::move(message)}; }
  // The sentence for the user and the model.
  std::string description() const;
  friend bool operator==(const WebSearchServiceError&, const WebSearchServiceError&) = default;
};

class WebSearchService {
 public:
  static constexpr int kMaxResults = 8;

  // https://api.tavily.com/search
  static QUrl defaultEndpoint();

  explicit WebSearchService(HttpClient& http, QUrl endpoint = defaultEndpoint());

  // A key of only white space fails before anything is sent; so does an empty query, which
  // answers a response with the error "Missing search query.". Another HTTP status than 200 is
  // a response with an error text, not a failure.
  // A cancelled token aborts the request (a transport error).
  QCoro::Task<std::variant<WebSearchResponse, WebSearchServiceError>> search(std::string query, std::string apiKey,
                                                                             CancellationToken cancel = {});
  // How a failed exchange is reported: a refused, reset or lost connection is `offline`; every
  // other failure (host not found, time-out, cancellation…) keeps the HTTP client's sentence.
  static WebSearchServiceError transportFailure(const HttpError& error);
  // The settings' test action: a fixed query, and a one-line verdict.
  QCoro::Task<std::variant<std::string, WebSearchServiceError>> testSearch(std::string apiKey);

 private:
  HttpClient& http_;
  QUrl endpoint_;
};

}  // namespace kestro
