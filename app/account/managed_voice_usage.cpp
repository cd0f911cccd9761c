/*
 * Turns a dollar amount into whole micro-dollars and posts it to the account service with the
 * session's token. report settles the amount and the address at once, then hands copies to send,
 * which does the waiting. Every failure just ends the task, with a printed line once a request was
 * tried.
 */
#include "app/account/managed_voice_usage.h"

#include "app/account/managed_session_access.h"
#include "app/net/http_client.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// How long one call of the account service may take in all: a small JSON answer.
constexpr std::chrono::seconds kAccountCallDeadline{60};
// An already finished task, for amounts that are not sent.
QCoro::Task<> nothing() { co_return; }
}  // namespace

ManagedVoiceUsage::ManagedVoiceUsage(AccountServiceContext context) : context_(std::move(context)) {}

QCoro::Task<> ManagedVoiceUsage::report(double usd) const {
  const std::optional<std::int64_t> micros = VoiceUsageReport::usdMicros(usd);
  if (!micros) return nothing();
  // send is static and owns copies of the context and address, so it does not need this object
  // after the call, and a later address change does not affect a running report.
  return send(context_, text::trimmed(context_.baseURL()), *micros);
}

QCoro::Task<> ManagedVoiceUsage::send(AccountServiceContext context, std::string base, std::int64_t usdMicros) {
  const std::optional<std::string> token = co_await context.session->bearerAccessTokenRefreshing(base);
  if (!token) co_return;
  const std::optional<QUrl> url = accountServiceEndpoint(base, kPath);
  if (!url) co_return;

  HttpRequest request;
  request.url = *url;
  request.method = "POST";
  request.timeout = kTimeout;
  request.deadline = kAccountCallDeadline;
  request.maxBodyBytes = kJsonAnswerMaxBytes;
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *token}};
  request.body = VoiceUsageReport::requestBodyJSON(usdMicros);
  const HttpResponse response = co_await context.http->send(std::move(request));
  if (!response.ok()) {
    emitDiagnostic(context.diagnostic, "VoiceUsage: report failed: " + response.error.message);
    co_return;
  }
  if (response.status < 200 || response.status > 299)
    emitDiagnostic(context.diagnostic, "VoiceUsage: report returned HTTP " + std::to_string(response.status) + ".");
}

}  // namespace kestro
