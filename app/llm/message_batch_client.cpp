#include "app/llm/message_batch_client.h"

#include <QUuid>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/llm/anthropic_messages_client.h"
#include "core/json/json.h"
#include "core/llm/llm_url_builder.h"
#include "core/text/text.h"

#include <nlohmann/json.hpp>

namespace kestro {
namespace {

// How long one batch request may take in all: a status or the one result is a small JSON answer.
constexpr std::chrono::seconds kBatchCallDeadline{90};
constexpr std::chrono::seconds kCancelDeadline{30};

using Json = nlohmann::json;

std::chrono::milliseconds millis(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

std::optional<std::string> stringAt(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(443) == b.port(443);
}

}  // namespace

MessageBatchClient::MessageBatchClient(Dependencies dependencies) : deps_(dependencies) {}

QCoro::Task<LLMResult<Json>> MessageBatchClient::batchJSON(QUrl url, std::string apiKey, std::string method,
                                                          std::optional<std::string> body,
                                                          std::shared_ptr<LLMCallControl> control) {
  HttpRequest request;
  request.url = std::move(url);
  request.method = std::move(method);
  request.headers = AnthropicMessagesClient::headers(apiKey);
  if (body) request.body = std::move(*body);
  request.timeout = millis(kRequestTimeoutSeconds);
  request.deadline = kBatchCallDeadline;
  HttpResponse response = co_await LLMCallControl::send(deps_.http, std::move(request), control);
  if (!response.ok()) co_return LLMCallControl::transportError(response.error);
  if (!response.isSuccess())
    co_return LLMCallControl::quoted(
        LLMCompletionError::http(response.status, text::isValidUtf8(response.body) ? response.body : std::string()),
        response);
  std::optional<Json> parsed = json::parse(response.body);
  if (!parsed) co_return LLMCompletionError::decode("The batch response is not valid JSON.");
  if (!parsed->is_object()) co_return LLMCompletionError::decode("Malformed batch response.");
  co_return std::move(*parsed);
}

QCoro::Task<void> MessageBatchClient::cancelBatch(QUrl batchURL, std::string apiKey) {
  // Not tied to the call's control: a call abandoned by its caller must still stop its batch.
  HttpRequest request;
  request.url = QUrl(batchURL.toString() + QStringLiteral("/cancel"));
  request.method = "POST";
  request.headers = AnthropicMessagesClient::headers(apiKey);
  request.timeout = millis(kCancelTimeoutSeconds);
  request.deadline = kCancelDeadline;
  co_await deps_.http.send(std::move(request));
}

QCoro::Task<std::optional<LLMReply>> MessageBatchClient::tryBatch(Attempt attempt,
                                                                  std::shared_ptr<LLMCallControl> control) {
  const QUrl batchesURL(QString::fromStdString(LLMURLBuilder::anthropicBatchesURL(attempt.baseURL)), QUrl::StrictMode);
  if (!batchesURL.isValid() || batchesURL.scheme() != QLatin1String("https") || batchesURL.host().isEmpty())
    co_return std::nullopt;

  const std::string customID =
      MessageBatch::customID(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
  std::string body = json::canonical(MessageBatch::creationBody(attempt.params, customID));
  std::string post = "POST";
  std::optional<std::string> creation = std::move(body);
  LLMResult<Json> created = co_await batchJSON(batchesURL, attempt.apiKey, std::move(post), std::move(creation), control);
  if (!created) co_return std::nullopt;
  const std::optional<std::string> id = stringAt(*created, "id");
  if (!id) co_return std::nullopt;

  // The id becomes one more path component (percent-encoded, so it cannot reach another path).
  const QUrl batchURL(batchesURL.toString() + "/" +
                      QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(*id))));
  const MonoTime deadline =
      deps_.clock.monotonicNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(std::max(0.0, attempt.maxWaitSeconds)));

  std::optional<Json> ended;
  while (true) {
    if (deps_.clock.monotonicNow() >= deadline) break;
    std::string get = "GET";
    std::optional<std::string> noBody;
    LLMResult<Json> status = co_await batchJSON(batchURL, attempt.apiKey, std::move(get), std::move(noBody), control);
    if (!status) break;
    if (stringAt(*status, "processing_status") == std::optional<std::string>("ended")) {
      ended = std::move(*status);
      break;
    }
    if (!co_await LLMCallControl::sleep(deps_.scheduler, attempt.pollIntervalSeconds, control)) break;
  }
  if (!ended) {
    co_await cancelBatch(batchURL, attempt.apiKey);
    co_return std::nullopt;
  }

  const std::optional<std::string> resultsText = stringAt(*ended, "results_url");
  if (!resultsText) co_return std::nullopt;
  const QUrl resultsURL(QString::fromStdString(*resultsText), QUrl::StrictMode);
  // The key goes to the API's own host only, whatever address the answer names.
  if (!resultsURL.isValid() || resultsURL.scheme() != QLatin1String("https") || !sameOrigin(resultsURL, batchesURL))
    co_return std::nullopt;

  HttpRequest request;
  request.url = resultsURL;
  request.method = "GET";
  request.headers = AnthropicMessagesClient::headers(attempt.apiKey);
  request.timeout = millis(kRequestTimeoutSeconds);
  request.deadline = kBatchCallDeadline;
  HttpResponse results = co_await LLMCallControl::send(deps_.http, std::move(request), control);
  if (!results.isSuccess()) co_return std::nullopt;
  co_return MessageBatch::parseResultLine(results.body);
}

}  // namespace kestro
