/*
 * Sends the reader's two calls through one shared POST path and turns whatever comes back into
 * either a decoded record or an ArticleReaderError. The public calls build the JSON body, choose
 * the time and size limits and decode the reply; the shared step checks the address, sends, and
 * sorts failures. Transport errors are looked at first, then the status, and only a 2xx body
 * reaches a decoder.
 */
#include "app/reader/article_reader_service.h"

#include "app/net/http_client.h"
#include "core/reader/reader_wire.h"

namespace kestro {

namespace {

// How long a page's fetch or an analysis may take in all, however steadily it comes.
constexpr std::chrono::seconds kReaderCallDeadline{60};

// Failures that mean the service itself could not be reached. Other kinds, such as an answer that
// passes the overall deadline, keep their own message.
bool isUnreachable(HttpErrorKind kind) {
  return kind == HttpErrorKind::hostNotFound || kind == HttpErrorKind::connectionFailed ||
         kind == HttpErrorKind::timedOut || kind == HttpErrorKind::tlsFailed;
}

}  // namespace

// The path is only a view and is read before the wait; the strings are taken by value, so they
// live in the coroutine's frame across it.
QCoro::Task<ReaderResult<std::string>> ArticleReaderService::post(std::string_view path, std::string body,
                                                                 std::chrono::milliseconds timeout,
                                                                 std::string apiBase, std::size_t maxBytes,
                                                                 std::string tooLarge) {
  const std::string base = ReaderWire::normalizedBase(apiBase);
  const QUrl endpoint(QString::fromStdString(base + std::string(path)), QUrl::StrictMode);
  const QString scheme = endpoint.scheme().toLower();
  if (!endpoint.isValid() || endpoint.host().isEmpty() || (scheme != "https" && scheme != "http"))
    co_return ArticleReaderError::unreachable(base);
  // What the user reads goes in the body: never in the clear over someone else's network.
  if (scheme == "http" && !HttpClient::isLoopbackHost(endpoint.host()))
    co_return ArticleReaderError::message(std::string(kInsecureBaseMessage));

  HttpRequest request;
  request.url = endpoint;
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(body);
  // Separate from the deadline below, which bounds the whole call even while bytes keep arriving.
  request.timeout = timeout;
  request.deadline = kReaderCallDeadline;
  request.maxBodyBytes = maxBytes;
  const HttpResponse response = co_await http_.send(std::move(request));
  // This covers transport failures only; a 404 that arrives whole passes here and is caught by the
  // status check.
  if (!response.ok()) {
    if (isUnreachable(response.error.kind)) co_return ArticleReaderError::unreachable(base);
    if (response.error.kind == HttpErrorKind::bodyTooLarge) co_return ArticleReaderError::message(std::move(tooLarge));
    co_return ArticleReaderError::message(response.error.message);
  }
  if (response.status < 200 || response.status > 299)
    co_return ArticleReaderError::message(ReaderWire::failureMessage(response.status, response.body));
  co_return response.body;
}

QCoro::Task<ReaderResult<ReaderArticle>> ArticleReaderService::fetchArticle(QUrl url, std::string apiBase) {
  // The address goes out percent-encoded, so a space in its path is sent as %20.
  std::string body = ReaderWire::fetchBody(url.toString(QUrl::FullyEncoded).toStdString());
  std::string tooLarge(kPageTooLargeMessage);
  const ReaderResult<std::string> reply = co_await post(ReaderWire::kFetchPath, std::move(body), timeouts_.fetch,
                                                        std::move(apiBase), kPageMaxBytes, std::move(tooLarge));
  if (!reply) co_return reply.error();
  std::optional<ReaderArticle> article = decodeReaderArticle(*reply);
  if (!article) co_return ArticleReaderError::invalidResponse();
  co_return std::move(*article);
}

QCoro::Task<ReaderResult<ReaderAnalysis>> ArticleReaderService::analyze(std::string text, std::string query,
                                                                        std::string apiBase) {
  // Long text is cut here to its first 120,000 characters; the query goes whole.
  std::string body = ReaderWire::analyzeBody(text, query);
  std::string tooLarge = "The analysis from Kestro Reader is too large to read.";
  const ReaderResult<std::string> reply = co_await post(ReaderWire::kAnalyzePath, std::move(body), timeouts_.analyze,
                                                        std::move(apiBase), kJsonAnswerMaxBytes, std::move(tooLarge));
  if (!reply) co_return reply.error();
  std::optional<ReaderAnalysis> analysis = decodeReaderAnalysis(*reply);
  if (!analysis) co_return ArticleReaderError::invalidResponse();
  co_return std::move(*analysis);
}

}  // namespace kestro
