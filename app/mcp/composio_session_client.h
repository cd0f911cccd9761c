#pragma once
// The integration service's REST API with the user's own service key: mint a tool-router
// session (its MCP URL becomes an integration entry's URL) and list the toolkits. Requests go
// through the one HttpClient (the key travels only over https, except to this machine, and never
// follows a redirect), 30-second time-out. Failures of the HTTP layer come back as
// `ComposioSessionError::network`. Main thread.
//
//   ComposioSessionClient client{http, build.apiBaseURL};
//   auto url = co_await client.createSession(key, userId, {"gmail"});

#include <qcoro/qcorotask.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "core/mcp/composio_session_error.h"

namespace kestro {

class HttpClient;

template <class T>
using ComposioResult = std::variant<T, ComposioSessionError>;

class ComposioSessionClient {
 public:
  static constexpr std::chrono::milliseconds kTimeout{30000};
  static constexpr int kToolkitLimit = 200;

  // `http` must outlive every call; `apiBaseURL` is the service's https origin.
  ComposioSessionClient(HttpClient& http, std::string apiBaseURL) : http_(&http), apiBaseURL_(std::move(apiBaseURL)) {}

  // The session's MCP URL.
  QCoro::Task<ComposioResult<std::string>> createSession(std::string apiKey, std::string userId,
                                                         std::vector<std::string> toolkits) const;
  // One request, no paging.
  QCoro::Task<ComposioResult<std::vector<ComposioToolkit>>> listToolkits(std::string apiKey, int limit) const;

 private:
  static QCoro::Task<ComposioResult<std::string>> create(ComposioSessionClient client, std::string apiKey,
                                                         std::string userId, std::vector<std::string> toolkits);
  static QCoro::Task<ComposioResult<std::vector<ComposioToolkit>>> list(ComposioSessionClient client,
                                                                        std::string apiKey, int limit);

  HttpClient* http_;
  std::string apiBaseURL_;
};

}  // namespace kestro
