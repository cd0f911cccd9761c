/*
 * Both coroutines walk the same path: trim the configured base address, get a refreshed bearer
 * token for it, build the endpoint, send one bounded request and decode the JSON answer. A step
 * that fails ends the call, so the order decides the answer: a signed-out user with a bad address
 * is told of the missing sign-in. They part ways after the response: the mint decodes the body
 * before judging the status, since an error body can name a code, while the list drops an answer
 * outside 200 to 299 undecoded.
 */
#include "app/mcp/managed_composio_session.h"

#include <QUrlQuery>

#include "app/account/managed_session_access.h"
#include "app/net/answer_reading.h"
#include "app/net/http_client.h"
#include "core/mcp/composio_session_wire.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// How long one call of the account service may take in all: a small JSON answer.
constexpr std::chrono::seconds kAccountCallDeadline{60};

bool formsURL(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

}  // namespace

namespace ManagedComposioSession {

QCoro::Task<Outcome> createSessionOutcome(AccountServiceContext context, std::vector<std::string> toolkits) {
  using Failure = ManagedComposioFailure;
  const std::string base = text::trimmed(context.baseURL ? context.baseURL() : std::string());
  // The base address is read once, so the token and the endpoint below belong to the same address
  // even if the setting changes while this waits.
  const std::optional<std::string> token = co_await context.session->bearerAccessTokenRefreshing(base);
  if (!token) co_return Failure::notSignedIn;
  const std::optional<QUrl> url = accountServiceEndpoint(base, ComposioSessionWire::managedSessionPath);
  if (!url) co_return Failure::unreachable;

  HttpRequest request;
  request.url = *url;
  request.method = "POST";
  request.timeout = kTimeout;
  request.deadline = kAccountCallDeadline;
  request.maxBodyBytes = kJsonAnswerMaxBytes;
  request.headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
  request.body = ComposioSessionWire::managedSessionBody(toolkits);
  const HttpResponse response = co_await context.http->send(std::move(request));
  // This covers a request that failed as such; an HTTP error status passes here and is handled
  // once the body is decoded.
  if (!response.ok()) {
    emitDiagnostic(context.diagnostic, "Composio: managed session proxy failed: " + response.error.message);
    co_return Failure::unreachable;
  }
  QCoro::Task<std::variant<ComposioSessionWire::ManagedSessionReply, std::string>> reading =
      readAnswer(response.body, &ComposioSessionWire::decodeManagedSession);
  auto decoded = co_await std::move(reading);
  // A 403 whose body decodes with an error code gives failure(403, code); a 502 whose body does
  // not decode gives failure(502) without a code, and the diagnostic says "no code".
  if (response.status < 200 || response.status > 299) {
    std::optional<std::string> code;
    if (const auto* reply = std::get_if<ComposioSessionWire::ManagedSessionReply>(&decoded)) code = reply->error;
    emitDiagnostic(context.diagnostic, "Composio: managed session proxy returned HTTP " +
                                           std::to_string(response.status) + " (" +
                                           (code ? response.masked(*code) : std::string("no code")) + ").");
    co_return ComposioSessionWire::failure(response.status, code);
  }
  if (const auto* why = std::get_if<std::string>(&decoded)) {
    emitDiagnostic(context.diagnostic, "Composio: managed session proxy failed: " + *why);
    co_return Failure::unreachable;
  }
  const auto& reply = std::get<ComposioSessionWire::ManagedSessionReply>(decoded);
  // A 2xx answer still has to report success and carry a usable URL; otherwise the caller gets
  // unreachable, with no diagnostic line.
  if (!reply.success || !reply.mcpURL || !formsURL(*reply.mcpURL)) co_return Failure::unreachable;
  co_return *reply.mcpURL;
}

}  // namespace ManagedComposioSession

namespace ManagedComposioCatalog {

QCoro::Task<std::optional<std::vector<ComposioToolkit>>> listToolkits(AccountServiceContext context, int limit) {
  const std::string base = text::trimmed(context.baseURL ? context.baseURL() : std::string());
  const std::optional<std::string> token = co_await context.session->bearerAccessTokenRefreshing(base);
  if (!token) co_return std::nullopt;
  std::optional<QUrl> url = accountServiceEndpoint(base, ComposioSessionWire::managedToolkitsPath);
  if (!url) co_return std::nullopt;
  QUrlQuery query;
  // The limit goes out as given, so 20 becomes "limit=20" in the query.
  query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
  url->setQuery(query);

  HttpRequest request;
  request.url = *url;
  request.method = "GET";
  request.timeout = ManagedComposioSession::kTimeout;
  request.deadline = kAccountCallDeadline;
  request.maxBodyBytes = kJsonAnswerMaxBytes;
  request.headers = {{"Authorization", "Bearer " + *token}};
  const HttpResponse response = co_await context.http->send(std::move(request));
  if (!response.ok()) {
    emitDiagnostic(context.diagnostic, "Composio: managed catalog proxy failed: " + response.error.message);
    co_return std::nullopt;
  }
  if (response.status < 200 || response.status > 299) co_return std::nullopt;
  QCoro::Task<std::variant<ComposioSessionWire::ManagedCatalogReply, std::string>> reading =
      readAnswer(response.body, &ComposioSessionWire::decodeManagedCatalog);
  auto decoded = co_await std::move(reading);
  if (const auto* why = std::get_if<std::string>(&decoded)) {
    emitDiagnostic(context.diagnostic, "Composio: managed catalog proxy failed: " + *why);
    co_return std::nullopt;
  }
  auto& reply = std::get<ComposioSessionWire::ManagedCatalogReply>(decoded);
  // An empty list is a valid answer and is returned; an absent list counts as a failure.
  if (!reply.success || !reply.toolkits) co_return std::nullopt;
  co_return std::move(*reply.toolkits);
}

}  // namespace ManagedComposioCatalog

}  // namespace kestro
