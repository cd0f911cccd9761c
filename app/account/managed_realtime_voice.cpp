/*
 * Obtains the secret with one request, or with two when the first is refused for a stale session.
 * The public call hands a copy of the context to a static coroutine, which gets a token and the
 * address, sends the request and decides from its outcome whether to renew and ask again. Both
 * coroutines take their arguments by value, so their frames own them across each suspension and do
 * not need this object.
 */
#include "app/account/managed_realtime_voice.h"

#include "app/account/managed_session_access.h"
#include "app/net/answer_reading.h"
#include "app/net/http_client.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// How long one call of the account service may take in all: a small JSON answer.
constexpr std::chrono::seconds kAccountCallDeadline{60};
constexpr const char* kFailurePrefix = "Realtime: managed voice proxy failed: ";
}

ManagedRealtimeVoice::ManagedRealtimeVoice(AccountServiceContext context) : context_(std::move(context)) {}

QCoro::Task<MintOutcome> ManagedRealtimeVoice::mintClientSecret() const { return mint(context_); }

QCoro::Task<MintOutcome> ManagedRealtimeVoice::ask(AccountServiceContext context, QUrl url, std::string token) {
  HttpRequest request;
  request.url = std::move(url);
  request.method = "POST";
  request.timeout = kTimeout;
  request.deadline = kAccountCallDeadline;
  request.maxBodyBytes = kJsonAnswerMaxBytes;
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}};
  request.body = "{}";
  const HttpResponse response = co_await context.http->send(std::move(request));
  // Only an exchange that failed ends here; a 403 passes, because its body holds the refusal's
  // code.
  if (!response.ok()) {
    emitDiagnostic(context.diagnostic, kFailurePrefix + response.error.message);
    co_return MintOutcome::unavailable();
  }
  QCoro::Task<MintReply> reading =
      readAnswer(response.body, [status = response.status](const std::string& body) { return MintReply::read(status, body); });
  MintReply reply = co_await std::move(reading);
  // A refusal's code is the service's own text, quoted further on.
  if (reply.outcome.kind == MintOutcome::Kind::refused) reply.outcome.code = response.masked(reply.outcome.code);
  if (reply.readFailure) emitDiagnostic(context.diagnostic, kFailurePrefix + *reply.readFailure);
  co_return reply.outcome;
}

QCoro::Task<MintOutcome> ManagedRealtimeVoice::mint(AccountServiceContext context) {
  // Read once, so both requests and the renewal use the same address.
  const std::string base = text::trimmed(context.baseURL());
  const std::optional<std::string> token = co_await context.session->bearerAccessTokenRefreshing(base);
  if (!token) co_return MintOutcome::notSignedIn();
  const std::optional<QUrl> url = accountServiceEndpoint(base, kPath);
  if (!url) co_return MintOutcome::unavailable();
  QCoro::Task<MintOutcome> asking = ask(context, *url, *token);
  MintOutcome outcome = co_await std::move(asking);
  if (outcome.kind != MintOutcome::Kind::refused || outcome.code != kUnauthenticated) co_return outcome;

  // The service no longer takes the session: renewed once, as the chat's refusal is. A renewal
  // the service refuses too has removed the stored session, which signs Kestro out.
  QCoro::Task<SessionStoreResult> renewing = context.session->refreshIfNeeded(base, true);
  SessionStoreResult renewed = co_await std::move(renewing);
  if (!renewed.ok()) {
    const SessionStoreError& failure = renewed.error();
    // With no token left in the store the user must sign in; if one is still there, the first
    // refusal stands.
    if (failure.isAuth(KestroAuthError::Kind::sessionExpired) || failure.isAuth(KestroAuthError::Kind::unauthenticated))
      co_return context.session->bearerAccessToken() ? outcome : MintOutcome::notSignedIn();
    if (failure.isAuth(KestroAuthError::Kind::cannotRefresh)) co_return outcome;
    co_return MintOutcome::unavailable();
  }
  const std::optional<ManagedSession>& session = renewed.value();
  // No session and a blank token both become the empty string, so no empty bearer is sent.
  const std::string renewedToken = session ? text::trimmed(session->accessToken) : std::string();
  if (renewedToken.empty()) co_return MintOutcome::notSignedIn();
  // This answer is final, even a second "unauthenticated", so renewals cannot loop.
  QCoro::Task<MintOutcome> askingAgain = ask(context, *url, renewedToken);
  co_return co_await std::move(askingAgain);
}

}  // namespace kestro
