/*
 * Makes the two account calls, minting a session and listing toolkits, each as one HTTP request
 * followed by the same checks in the same order. A transport failure becomes a network error, a
 * status outside 2xx a bad-status error with the masked body, and a body that cannot be read a
 * malformed response. The public methods only forward to static coroutines that own copies of
 * everything they use.
 */
#include "app/mcp/composio_session_client.h"

#include <QUrl>
#include <QUrlQuery>

#include "app/net/answer_reading.h"
#include "app/net/http_client.h"
#include "core/mcp/composio_session_wire.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// How long one call of the account service may take in all: a small JSON answer.
constexpr std::chrono::seconds kAccountCallDeadline{60};

// The body as text: valid UTF-8, else nothing.
std::string bodyText(const std::string& body) { return text::isValidUtf8(body) ? body : std::string(); }

QUrl endpoint(const std::string& base, std::string_view path) {
  std::string address = text::trimmed(base);
  if (!address.empty() && address.back() == '/') address.pop_back();
  return QUrl(QString::fromStdString(address + std::string(path)), QUrl::StrictMode);
}

// An absolute http(s) address with a host.
bool formsURL(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

}  // namespace

QCoro::Task<ComposioResult<std::string>> ComposioSessionClient::createSession(std::string apiKey, std::string userId,
                                                                              std::vector<std::string> toolkits) const {
  // Not a coroutine itself: it copies the client into the frame of `create`. A caller may
  // therefore use a temporary client, which is gone before the answer arrives; only the HttpClient
  // behind the pointer has to stay alive.
  return create(*this, std::move(apiKey), std::move(userId), std::move(toolkits));
}

QCoro::Task<ComposioResult<std::vector<ComposioToolkit>>> ComposioSessionClient::listToolkits(std::string apiKey,
                                                                                              int limit) const {
  return list(*this, std::move(apiKey), limit);
}

QCoro::Task<ComposioResult<std::string>> ComposioSessionClient::create(ComposioSessionClient client, std::string apiKey,
                                                                       std::string userId,
                                                                       std::vector<std::string> toolkits) {
  HttpRequest request;
  request.url = endpoint(client.apiBaseURL_, ComposioSessionWire::sessionPath);
  request.method = "POST";
  request.timeout = kTimeout;
  request.deadline = kAccountCallDeadline;
  request.maxBodyBytes = kJsonAnswerMaxBytes;
  request.headers = {{"Content-Type", "application/json"}, {"x-api-key", apiKey}};
  request.body = ComposioSessionWire::sessionBody(userId, toolkits);
  const HttpResponse response = co_await client.http_->send(std::move(request));
  if (!response.ok()) co_return ComposioSessionError::network(response.error.message);
  if (response.status < 200 || response.status > 299)
    co_return ComposioSessionError::badStatus(response.status, response.masked(bodyText(response.body)));
  // `response` is a local of this coroutine, so its body stays in place until the reading has
  // finished.
  QCoro::Task<std::optional<std::string>> reading = readAnswer(response.body, &ComposioSessionWire::sessionURL);
  const std::optional<std::string> url = co_await std::move(reading);
  // A missing address and one that is not absolute http(s), such as "not a url", end the same way,
  // so a caller never receives a session URL without a host.
  if (!url || !formsURL(*url)) co_return ComposioSessionError::malformedResponse();
  co_return *url;
}

QCoro::Task<ComposioResult<std::vector<ComposioToolkit>>> ComposioSessionClient::list(ComposioSessionClient client,
                                                                                      std::string apiKey, int limit) {
  HttpRequest request;
  request.url = endpoint(client.apiBaseURL_, ComposioSessionWire::toolkitsPath);
  // Setting a query clears a QUrl's parse error, so an address that failed to parse is left
  // untouched and reaches send() still invalid.
  if (request.url.isValid()) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    request.url.setQuery(query);
  }
  request.method = "GET";
  request.timeout = kTimeout;
  request.deadline = kAccountCallDeadline;
  request.maxBodyBytes = kJsonAnswerMaxBytes;
  request.headers = {{"x-api-key", apiKey}};
  const HttpResponse response = co_await client.http_->send(std::move(request));
  if (!response.ok()) co_return ComposioSessionError::network(response.error.message);
  if (response.status < 200 || response.status > 299)
    co_return ComposioSessionError::badStatus(response.status, response.masked(bodyText(response.body)));
  QCoro::Task<std::optional<std::vector<ComposioToolkit>>> reading =
      readAnswer(response.body, &ComposioSessionWire::toolkits);
  std::optional<std::vector<ComposioToolkit>> toolkits = co_await std::move(reading);
  // Only an unreadable answer is an error here; a list that was read but is empty is returned as a
  // success.
  if (!toolkits) co_return ComposioSessionError::malformedResponse();
  co_return std::move(*toolkits);
}

}  // namespace kestro
