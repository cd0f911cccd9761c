#include "app/llm/managed_chat_client.h"

#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>

#include "app/llm/managed_session_tokens.h"
#include "core/json/json.h"
#include "core/llm/managed_chat_reply.h"
#include "core/llm/managed_chat_request.h"
#include "core/text/text.h"

#include <nlohmann/json.hpp>

namespace kestro {
namespace {

// How long a reply of the managed service may take in all: a streamed one as long as a reply the
// model streams itself, a plain one (read whole when it is done) half that.
constexpr std::chrono::minutes kStreamedReplyDeadline{11};
constexpr std::chrono::minutes kPlainReplyDeadline{5};

using Json = nlohmann::json;

constexpr std::string_view kUnauthenticated = "unauthenticated";
constexpr std::string_view kRefreshFailed = "session_refresh_failed";
constexpr std::string_view kCheckConnection =
    "Couldn\u2019t refresh your Kestro session. Check your connection and try again.";
constexpr std::string_view kSaveFailed = "Couldn\u2019t save your refreshed Kestro session. Try again.";
constexpr std::string_view kTryAgainSoon = "Couldn\u2019t refresh your Kestro session. Try again in a moment.";

std::chrono::milliseconds millis(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(std::llround(std::min(seconds, 1e9) * 1000.0)));
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

void setBearer(HttpRequest& request, const std::string& token) {
  for (auto& [name, value] : request.headers)
    if (name == "Authorization") value = "Bearer " + token;
}

std::string trimmedBodyText(const std::string& body) {
  return text::isValidUtf8(body) ? text::trimmed(body) : std::string();
}

LLMCompletionError refreshFailed(std::string_view sentence) {
  return LLMCompletionError::managedAPI(std::string(kRefreshFailed), std::string(sentence));
}

// A streamed body that stopped with a broken connection after a success head was cut off.
bool isCutOff(const HttpError& error) {
  return error.kind == HttpErrorKind::connectionFailed || error.kind == HttpErrorKind::network;
}

// The answer of the one retry after a refresh: no second refresh, whatever it says.
LLMResult<LLMReply> retryAnswer(const HttpResponse& response) {
  if (isSuccess(response.status)) return LLMCallControl::quoted(ManagedChatReply::parseSuccess(response.body), response);
  if (auto error = ManagedChatReply::parseError(response.body))
    return LLMCallControl::quoted(LLMCompletionError::managedAPI(error->code, error->message), response);
  return LLMCallControl::quoted(LLMCompletionError::http(response.status, trimmedBodyText(response.body)), response);
}

// The bearer token may go out only over https, or to this machine.
bool acceptsBearer(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && HttpClient::isLoopbackHost(url.host());
}

}  // namespace

ManagedChatClient::ManagedChatClient(HttpClient& http, ManagedSessionTokens& session) : http_(http), session_(session) {}

QCoro::Task<LLMResult<LLMReply>> ManagedChatClient::send(ManagedChatCall call, std::shared_ptr<LLMCallControl> control) {
  std::optional<std::string> token = session_.bearerAccessToken();
  if (!token || text::isBlank(*token)) co_return LLMCompletionError::noKestroSession();

  const std::string trimmedBase = text::trimmed(call.baseURL);
  const QUrl url(QString::fromStdString(trimmedBase + std::string(ManagedChatRequest::path)), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !acceptsBearer(url)) co_return LLMCompletionError::invalidURL(trimmedBase);

  ManagedChatParams params;
  params.userMessage = std::move(call.userMessage);
  params.history = std::move(call.history);
  params.tools = std::move(call.tools);
  params.cacheableContext = std::move(call.cacheableContext);
  params.turnContext = std::move(call.turnContext);
  params.maxOutputTokens = call.maxOutputTokens;
  params.systemPromptOverride = std::move(call.systemPromptOverride);
  params.toolChoice = call.toolChoice;
  params.modelRung = call.modelRung;
  params.answerStyle = call.answerStyle;
  params.image = call.image ? &*call.image : nullptr;
  LLMResult<Json> body = ManagedChatRequest::body(params);
  params.image = nullptr;
  call.image.reset();
  if (!body) co_return body.error();

  HttpRequest base;
  base.url = url;
  base.method = "POST";
  // One id for every attempt of this call, so the service can tell a retry from a new ask.
  const std::string requestID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  base.headers = {{"Content-Type", "application/json"},
                  {"Authorization", "Bearer " + *token},
                  {"Kestro-Request-ID", requestID},
                  {"Kestro-Client-Version", std::string(ManagedChatRequest::clientVersion)}};
  base.timeout = millis(std::max(call.requestTimeoutSeconds, kMinimumTimeoutSeconds));
  base.deadline = kPlainReplyDeadline;

  if (call.onTextDelta) {
    HttpRequest streamed = base;
    (*body)["stream"] = true;
    streamed.body = json::canonical(*body);
    streamed.timeout = millis(std::max(call.requestTimeoutSeconds, kMinimumStreamTimeoutSeconds));
    streamed.deadline = kStreamedReplyDeadline;
    body->erase("stream");
    base.body = json::canonical(*body);
    LLMResult<StreamOutcome> outcome = co_await consumeStream(std::move(streamed), call.onTextDelta, control);
    if (!outcome) co_return outcome.error();
    if (outcome->reply) co_return std::move(*outcome->reply);
    // Refused before streaming: the plain request reads the refusal (and may renew the session).
  } else {
    base.body = json::canonical(*body);
  }
  HttpResponse response = co_await LLMCallControl::send(http_, base, control);
  co_return co_await answer(std::move(response), std::move(base), trimmedBase, control);
}

QCoro::Task<LLMResult<ManagedChatClient::StreamOutcome>> ManagedChatClient::consumeStream(
    HttpRequest request, TextDeltaCallback onTextDelta, std::shared_ptr<LLMCallControl> control) {
  if (LLMCallControl::cancelled(control.get())) co_return LLMCallControl::cancelledError();
  // An event holds one JSON object of the service: it gets the JSON answers' bound.
  std::unique_ptr<HttpStream> stream =
      LLMCallControl::openEventStream(http_, std::move(request), kJsonAnswerMaxBytes, control.get());
  struct Release {
    LLMCallControl* control;
    HttpStream* stream;
    ~Release() { LLMCallControl::release(control, stream); }
  } release{control.get(), stream.get()};

  if (!co_await stream->head()) co_return LLMCallControl::transportError(stream->response().error);
  if (!isSuccess(stream->response().status)) co_return StreamOutcome{};

  ManagedSSEReader reader;
  while (std::optional<std::string> chunk = co_await stream->next()) {
    if (auto outcome = reader.feed(*chunk, onTextDelta)) {
      if (!*outcome) co_return LLMCallControl::quoted(outcome->error(), stream->response());
      co_return StreamOutcome{std::move(*outcome).value()};
    }
  }
  const HttpError& error = stream->response().error;
  if (error.kind != HttpErrorKind::none && !isCutOff(error)) co_return LLMCallControl::transportError(error);
  LLMResult<LLMReply> last = reader.finish(onTextDelta);
  if (!last) co_return LLMCallControl::quoted(last.error(), stream->response());
  co_return StreamOutcome{std::move(last).value()};
}

QCoro::Task<LLMResult<LLMReply>> ManagedChatClient::answer(HttpResponse response, HttpRequest base,
                                                           std::string trimmedBase,
                                                           std::shared_ptr<LLMCallControl> control) {
  if (!response.ok()) co_return LLMCallControl::transportError(response.error);
  if (isSuccess(response.status)) co_return LLMCallControl::quoted(ManagedChatReply::parseSuccess(response.body), response);
  std::optional<ManagedError> error = ManagedChatReply::parseError(response.body);
  if (!error) {
    co_return LLMCallControl::quoted(LLMCompletionError::http(response.status, trimmedBodyText(response.body)),
                                     response);
  }
  error->message = response.masked(error->message);
  if (error->code != kUnauthenticated) co_return LLMCompletionError::managedAPI(error->code, error->message);
  co_return co_await refreshAndRetry(error->code, error->message, std::move(base), std::move(trimmedBase), control);
}

QCoro::Task<LLMResult<LLMReply>> ManagedChatClient::refreshAndRetry(std::string code, std::string message,
                                                                    HttpRequest base, std::string trimmedBase,
                                                                    std::shared_ptr<LLMCallControl> control) {
  const LLMCompletionError firstAnswer = LLMCompletionError::managedAPI(code, message);
  if (LLMCallControl::cancelled(control.get())) co_return LLMCallControl::cancelledError();
  SessionStoreResult renewed = co_await session_.forceRefresh(trimmedBase);

  if (renewed.ok()) {
    const std::optional<ManagedSession>& session = renewed.value();
    const std::string token = session ? text::trimmed(session->accessToken) : std::string();
    if (token.empty()) co_return firstAnswer;
    setBearer(base, token);
    HttpResponse response = co_await LLMCallControl::send(http_, base, control);
    if (!response.ok()) {
      if (response.error.kind == HttpErrorKind::cancelled) co_return LLMCallControl::transportError(response.error);
      co_return refreshFailed(kTryAgainSoon);
    }
    co_return retryAnswer(response);
  }

  const SessionStoreError& failure = renewed.error();
  using Auth = KestroAuthError::Kind;
  if (failure.kind == SessionStoreError::Kind::auth) {
    switch (failure.auth.kind) {
      case Auth::rateLimited:
      case Auth::network:
      case Auth::providerUnavailable:
      case Auth::decode: co_return refreshFailed(kCheckConnection);
      case Auth::sessionExpired:
      case Auth::unauthenticated:
      case Auth::cannotRefresh: {
        // Someone else may have signed in meanwhile: try once with whatever is stored now.
        std::optional<std::string> stored = session_.bearerAccessToken();
        if (!stored || text::isBlank(*stored)) co_return firstAnswer;
        setBearer(base, text::trimmed(*stored));
        HttpResponse response = co_await LLMCallControl::send(http_, base, control);
        if (!response.ok()) co_return LLMCallControl::transportError(response.error);
        co_return retryAnswer(response);
      }
      default: co_return refreshFailed(kTryAgainSoon);
    }
  }
  if (failure.kind == SessionStoreError::Kind::keychainSaveFailed) co_return refreshFailed(kSaveFailed);
  co_return refreshFailed(kTryAgainSoon);
}

}  // namespace kestro
