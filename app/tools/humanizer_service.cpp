/*
 * Sends one passage to the configured rewriting service and turns each outcome into either the new
 * text or an error value. The checks run in a fixed order: key, endpoint, then blank text, and
 * only after them is a request built. The reply is sorted in the same way, from a failed exchange
 * through the status code to the body.
 */
#include "app/tools/humanizer_service.h"

#include "app/net/answer_reading.h"
#include "core/text/text.h"

namespace kestro {

std::string HumanizerServiceError::description() const {
  switch (kind) {
    // Only the status goes into the sentence, as in "The humanizer failed (HTTP 500)."; the reply
    // body stays in the error value.
    case Kind::http: return "The humanizer failed (HTTP " + std::to_string(status) + ").";
    case Kind::missingAPIKey:
      return "I need a humanizer API key first. Add one in Settings → Brain & Search → Humanizer (shown after "
             "choosing “Bring your own key”).";
    case Kind::invalidEndpoint:
      return std::string(HumanizerProvider::invalidEndpointMessage);
    case Kind::invalidResponse: return "The humanizer returned a response I couldn't read.";
    case Kind::rejectedKey: return "The humanizer rejected the key. Check Settings → Brain & Search → Humanizer.";
    case Kind::rateLimited: return "The humanizer is rate-limited. Try again in a minute.";
    case Kind::offline: return "Couldn't reach the humanizer. Check your connection.";
    case Kind::transport: return transportMessage;
  }
  // Reached only if kind holds a value outside the enum. The switch has no default, so a compiler
  // can warn when a new kind lacks a sentence.
  return transportMessage;
}

QCoro::Task<std::variant<std::string, HumanizerServiceError>> HumanizerService::humanize(std::string text,
                                                                                       std::string apiKey,
                                                                                       std::string endpoint,
                                                                                       HumanizerIntensity intensity,
                                                                                       CancellationToken cancel) {
  using Error = HumanizerServiceError;
  // The trimmed copy is what goes into the header below, where a pasted line break would not
  // belong. A key of only white space counts as missing.
  const std::string key = text::trimmed(apiKey);
  if (key.empty()) co_return Error::of(Error::Kind::missingAPIKey);

  // The scheme is compared as written: "HTTPS://…" is refused, like any other spelling.
  const std::string address = text::trimmed(endpoint);
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  // Tested on the typed string because QUrl turns the scheme to lower case. The colon keeps the
  // two tests apart: "https:" does not start with "http:".
  const bool https = text::startsWith(address, "https:");
  const bool http = text::startsWith(address, "http:");
  if (!url.isValid() || url.host().isEmpty() || (!https && !http)) co_return Error::of(Error::Kind::invalidEndpoint);
  // The key is a bearer credential: plain http only to this machine.
  if (http && !HttpClient::isLoopbackHost(url.host())) co_return Error::of(Error::Kind::invalidEndpoint);

  // The parameter hides the namespace of the same name, yet text:: still works, since a name
  // before :: is looked up only among namespaces and types.
  if (text::trimmed(text).empty()) co_return text;

  HttpRequest request;
  request.url = url;
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key}};
  request.body = HumanizerProvider::requestData(text, intensity);
  // The deadline is the larger of 90 s and twice this timeout. With 30 s that is 90 against 60, so
  // doubling takes over only once the timeout exceeds 45 s.
  request.timeout = timeout;
  // A rewrite of a passage: the service's answer comes whole once it is written.
  request.deadline = std::max<std::chrono::milliseconds>(std::chrono::seconds(90), timeout * 2);
  request.maxBodyBytes = kJsonAnswerMaxBytes;
  const HttpResponse response = co_await http_.send(std::move(request), std::move(cancel));

  if (!response.ok()) {
    const HttpErrorKind kind = response.error.kind;
    // These two kinds become the advice to check the connection; other kinds keep the HTTP
    // client's own message.
    if (kind == HttpErrorKind::connectionFailed || kind == HttpErrorKind::network)
      co_return Error::of(Error::Kind::offline);
    Error error = Error::of(Error::Kind::transport);
    error.transportMessage = response.error.message;
    co_return error;
  }
  // These codes and 429 must be picked out before the range test, which would otherwise report
  // them as plain HTTP failures.
  if (response.status == 401 || response.status == 403) co_return Error::of(Error::Kind::rejectedKey);
  if (response.status == 429) co_return Error::of(Error::Kind::rateLimited);
  if (response.status < 200 || response.status > 299) {
    Error error = Error::of(Error::Kind::http);
    error.status = response.status;
    // A body that is not valid UTF-8 is dropped, so the error then carries the status alone.
    error.body = text::isValidUtf8(response.body) ? response.masked(response.body) : std::string();
    co_return error;
  }
  QCoro::Task<std::optional<std::string>> reading = readAnswer(response.body, &HumanizerProvider::parseHumanizedText);
  std::optional<std::string> rewritten = co_await std::move(reading);
  if (!rewritten) co_return Error::of(Error::Kind::invalidResponse);
  co_return std::move(*rewritten);
}

}  // namespace kestro
