#include "app/account/managed_usage_client.h"

#include "app/account/managed_session_access.h"
#include "app/net/http_client.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// An error answer's body for the log: valid UTF-8 only, cut short, and never the token we sent
// (a misconfigured proxy may echo the request back).
std::string loggedBody(const HttpResponse& response) {
  if (!text::isValidUtf8(response.body)) return {};
  std::string shown = response.masked(response.body);
  if (shown.size() > ManagedUsageClient::kLoggedBodyLimit) {
    shown = text::prefixBytes(shown, ManagedUsageClient::kLoggedBodyLimit) + "\u2026";
  }
  return shown;
}

}  // namespace

ManagedUsageClient::ManagedUsageClient(AccountServiceContext context) : context_(std::move(context)) {}

QCoro::Task<AccountResult<ManagedUsageResponse, UsageFetchFailure>> ManagedUsageClient::fetchDecoded() const {
  return fetch(context_);
}

QCoro::Task<AccountResult<ManagedUsageResponse, UsageFetchFailure>> ManagedUsageClient::fetch(
    AccountServiceContext context) {
  using Kind = UsageFetchFailure::Kind;
  const std::string base = text::trimmed(context.baseURL());
  const std::optional<std::string> token = co_await context.session->bearerAccessTokenRefreshing(base);
  if (!token) co_return UsageFetchFailure{Kind::notSignedIn, 0, {}};
  const std::optional<QUrl> url = accountServiceEndpoint(base, kPath);
  if (!url) co_return UsageFetchFailure{Kind::badPayload, 0, {}};

  HttpRequest request;
  request.url = *url;
  request.method = "GET";
  request.timeout = kTimeout;
  request.headers = {{"Authorization", "Bearer " + *token}, {"Cache-Control", "no-cache"}};
  const HttpResponse response = co_await context.http->send(std::move(request));
  if (!response.ok()) {
    emitDiagnostic(context.diagnostic, "Managed usage: fetch failed: " + response.error.message);
    co_return UsageFetchFailure{Kind::network, 0, response.error.message};
  }
  if (response.status < 200 || response.status > 299) {
    emitDiagnostic(context.diagnostic, "Managed usage: HTTP " + std::to_string(response.status) +
                                           " body=" + loggedBody(response));
    co_return UsageFetchFailure{Kind::httpStatus, response.status, {}};
  }
  std::optional<ManagedUsageResponse> decoded = ManagedUsageResponse::parse(response.body);
  if (!decoded || !decoded->success) co_return UsageFetchFailure{Kind::badPayload, 0, {}};
  co_return *std::move(decoded);
}

}  // namespace kestro
