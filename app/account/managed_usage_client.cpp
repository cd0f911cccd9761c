#include "app/account/managed_usage_client.h"

#include "app/account/managed_session_access.h"
#include "app/net/answer_reading.h"
#include "app/net/http_client.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// How long one call of the account service may take in all: a small JSON answer.
constexpr std::chrono::seconds kAccountCallDeadline{60};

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
  request.deadline = kAccountCallDeadline;
  request.maxBodyBytes = kJsonAnswerMaxBytes;
  request.headers = {{"Authorization", "Bearer " + *token}, {"Cache-Control", "no-cache"}};
  const HttpResponse response = co_await context.http->send(std::move(request));
  if (!response.ok()) {
    emitDiagnostic(context.diagnostic, "Managed usage: fetch failed: " + response.error.message);
    co_return UsageFetchFailure{Kind::network, 0, response.error.message};
  }
  if (response.status < 200 || response.status > 299) {
    // The failure only: an error body may carry any credential of the session (a proxy that
    // echoes the request, a server that answers with the session it holds).
    emitDiagnostic(context.diagnostic, "Managed usage: HTTP " + std::to_string(response.status));
    co_return UsageFetchFailure{Kind::httpStatus, response.status, {}};
  }
  QCoro::Task<std::optional<ManagedUsageResponse>> reading = readAnswer(response.body, &ManagedUsageResponse::parse);
  std::optional<ManagedUsageResponse> decoded = co_await std::move(reading);
  if (!decoded || !decoded->success) co_return UsageFetchFailure{Kind::badPayload, 0, {}};
  co_return *std::move(decoded);
}

}  // namespace kestro
