#include "app/net/http_client.h"

#include "app/net/content_decoder.h"

#include "core/redaction/request_secret_masking.h"
#include "core/spend/redirect_auth_scrubber.h"
#include "core/text/collation.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace kestro {

namespace {

QByteArray bytes(std::string_view s) {
  return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

std::string hostText(const QUrl& url) { return url.host().toStdString(); }

// An address for an error text: no user info, query or fragment (they may hold keys).
std::string addressText(const QUrl& url) {
  return url
      .toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
      .toStdString();
}

bool anyCredentialHeader(const HttpRequest& request) {
  return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& header) {
    return RedirectAuthScrubber::isCredentialHeader(header.first, request.credentialHeaders);
  });
}

// HTTP token characters (RFC 9110): method and header names.
bool isToken(std::string_view s) {
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

// A value taken from outside (a session id a server handed out, say) must not be able to end
// its header line and add headers or a body of its own.
bool isSafeHeaderValue(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool isEventStreamType(const std::optional<std::string>& contentType) {
  return contentType && QByteArray::fromStdString(*contentType).toLower().contains("text/event-stream");
}

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Origin {
  QString scheme;
  QString host;
  int port;
  bool operator==(const Origin&) const = default;
};

Origin originOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return {scheme, url.host().toLower(), url.port(scheme == QLatin1String("https") ? 443 : 80)};
}

// "https://api.example.com:8443": an origin as an error text names it, so that two origins
// that differ only in scheme or port never read the same.
std::string originText(const QUrl& url) {
  const Origin origin = originOf(url);
  return (origin.scheme + QStringLiteral("://") + origin.host + QLatin1Char(':') + QString::number(origin.port))
      .toStdString();
}

bool isHttpScheme(const QString& scheme) {
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Qt reports a 4xx/5xx status as an error too (content, protocol-operation and server codes);
// after a response head arrived only network-layer codes (below 100), proxy codes (100s, save
// a 407 answered by the server itself) and a broken HTTP stream (ProtocolFailure) mean the
// response is incomplete.
bool isTransportFailure(QNetworkReply::NetworkError error, int status) {
  const int code = static_cast<int>(error);
  if (code > 0 && code < 100) return true;
  if (code > 100 && code < 200) return status != 407;
  return error == QNetworkReply::ProtocolFailure;
}

HttpErrorKind kindOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::HostNotFoundError:
      return HttpErrorKind::hostNotFound;
    case QNetworkReply::TimeoutError:
      return HttpErrorKind::timedOut;
    case QNetworkReply::OperationCanceledError:
      return HttpErrorKind::cancelled;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
      return HttpErrorKind::connectionFailed;
    case QNetworkReply::SslHandshakeFailedError:
      return HttpErrorKind::tlsFailed;
    default:
      return HttpErrorKind::network;
  }
}

std::string secondsText(std::chrono::milliseconds duration) {
  return QString::number(static_cast<double>(duration.count()) / 1000.0, 'g', 6).toStdString();
}

}  // namespace

std::optional<std::string> findHttpHeader(const HttpHeaders& headers, std::string_view name) {
  const QByteArray wanted = bytes(name);
  for (const auto& [key, value] : headers) {
    if (bytes(key).compare(wanted, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

// ---- HttpClient -------------------------------------------------------------------------

HttpClient::HttpClient(QObject* parent) : HttpClient(Options{}, parent) {}

HttpClient::HttpClient(Options options, QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)), options_(std::move(options)) {
  // Redirects are ours to follow: every hop must pass the credential rules.
  manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  // No disk cache is ever installed; the default cookie jar keeps cookies in memory only.
  manager_->setCache(nullptr);
}

HttpClient::~HttpClient() = default;

bool HttpClient::isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

bool HttpClient::carriesCredentials(const HttpRequest& request) {
  return request.bodyHasCredentials || !request.bodySecrets.empty() || !request.url.userInfo().isEmpty() ||
         anyCredentialHeader(request);
}

std::vector<std::string> HttpClient::secretsOf(const HttpRequest& request) {
  std::vector<std::string> secrets;
  for (const auto& [name, value] : request.headers) {
    if (RedirectAuthScrubber::isCredentialHeader(name, request.credentialHeaders)) addHeaderSecrets(secrets, value);
  }
  for (const QString& part : {request.url.userName(QUrl::FullyDecoded), request.url.password(QUrl::FullyDecoded)}) {
    if (!part.isEmpty()) secrets.push_back(part.toStdString());
  }
  secrets.insert(secrets.end(), request.bodySecrets.begin(), request.bodySecrets.end());
  return secrets;
}

std::string HttpResponse::masked(std::string_view text) const { return maskRequestSecrets(text, requestSecrets); }

std::unique_ptr<HttpStream> HttpClient::open(HttpRequest request) {
  std::unique_ptr<HttpStream> stream(new HttpStream(manager_, std::move(request), options_, std::nullopt));
  stream->startHop();
  return stream;
}

std::unique_ptr<HttpStream> HttpClient::openEventStream(HttpRequest request, std::size_t maxEventBytes) {
  std::unique_ptr<HttpStream> stream(new HttpStream(manager_, std::move(request), options_, maxEventBytes));
  stream->startHop();
  return stream;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  std::unique_ptr<HttpStream> stream = open(std::move(request));
  std::string body;
  while (std::optional<std::string> chunk = co_await stream->next()) body += *chunk;
  HttpResponse response = stream->response();
  response.body = std::move(body);
  co_return response;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request, CancellationToken cancel) {
  if (cancel.isCancelled()) {
    HttpResponse response;
    response.error = {HttpErrorKind::cancelled, "The request was cancelled."};
    co_return response;
  }
  std::unique_ptr<HttpStream> stream = open(std::move(request));
  // The token may outlive the stream: it only reaches a stream that still exists.
  QPointer<HttpStream> running(stream.get());
  cancel.onCancel([running] {
    if (running) running->cancel();
  });
  std::string body;
  while (std::optional<std::string> chunk = co_await stream->next()) body += *chunk;
  HttpResponse response = stream->response();
  response.body = std::move(body);
  co_return response;
}

// ---- HttpStream -------------------------------------------------------------------------

// Suspends a waiting coroutine until the stream's state changes.
struct HttpStream::Change {
  HttpStream* stream;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) { stream->waiting_.push_back(handle); }
  void await_resume() const noexcept {}
};

HttpStream::HttpStream(QNetworkAccessManager* manager, HttpRequest request, HttpClientOptions options,
                       std::optional<std::size_t> maxEventBytes)
    : manager_(manager),
      options_(std::move(options)),
      credentialBearing_(HttpClient::carriesCredentials(request)),
      hop_(std::move(request)),
      idleTimer_(new QTimer(this)),
      firstUrl_(hop_.url),
      maxEventBytes_(maxEventBytes) {
  response_.requestSecrets = HttpClient::secretsOf(hop_);
  idleTimer_->setSingleShot(true);
  connect(idleTimer_, &QTimer::timeout, this, [this] {
    // Progress only notes the time (re-arming a timer for every chunk costs more than reading
    // it); the timer, when it fires, waits out what is left since the last progress.
    const auto idle = std::chrono::steady_clock::now() - lastProgress_;
    if (reply_ != nullptr && idle < hop_.timeout) {
      idleTimer_->start(std::chrono::ceil<std::chrono::milliseconds>(hop_.timeout - idle));
      return;
    }
    fail(HttpErrorKind::timedOut, "The request to " + hostText(hop_.url) + " timed out after " +
                                      secondsText(hop_.timeout) + " seconds without progress.");
  });
}

HttpStream::~HttpStream() { detach(); }

QCoro::Task<bool> HttpStream::head() {
  while (!headReady_ && !finished_) co_await Change{this};
  co_return headReady_;
}

QCoro::Task<std::optional<std::string>> HttpStream::next() {
  for (;;) {
    // What arrived is taken straight from the reply (and decoded), a piece at a time, when the
    // caller asks for it: until then it waits in the reply's bounded buffer (and the socket), so
    // memory stays flat however fast the server sends, and whatever an encoded body expands to.
    if (std::optional<std::string> chunk = takeAvailable()) co_return chunk;
    if (finished_) co_return std::nullopt;
    if (replyEnded_) {
      endBody();
      continue;
    }
    co_await Change{this};
  }
}

std::size_t HttpStream::readRaw(char* into, std::size_t capacity) {
  if (reply_ == nullptr) return 0;
  const qint64 read = reply_->read(into, static_cast<qint64>(capacity));
  const std::size_t got = read > 0 ? static_cast<std::size_t>(read) : 0;
  wireBytes_ += got;
  return got;
}

std::optional<std::string> HttpStream::takeAvailable() {
  if (!headReady_) return std::nullopt;
  std::size_t want = kReadPieceBytes;
  // One byte past the limit is enough to know the body is too long.
  if (!eventStream_) want = std::min(want, hop_.maxBodyBytes - std::min(receivedBytes_, hop_.maxBodyBytes) + 1);
  if (!piece_) piece_ = std::make_unique_for_overwrite<char[]>(kReadPieceBytes);
  std::size_t got = 0;
  if (decoder_) {
    const auto pull = [this](char* into, std::size_t capacity) { return readRaw(into, capacity); };
    const std::optional<std::size_t> decoded = decoder_->decode(piece_.get(), want, pull);
    if (!decoded) {
      failUndecodable();
      return std::nullopt;
    }
    got = *decoded;
  } else {
    got = readRaw(piece_.get(), want);
  }
  if (got == 0) return std::nullopt;
  const std::string_view piece(piece_.get(), got);
  receivedBytes_ += piece.size();
  if (eventStream_ ? !eventsFit(piece) : receivedBytes_ > hop_.maxBodyBytes) {
    failTooLarge();
    return std::nullopt;
  }
  return std::string(piece);
}

bool HttpStream::eventsFit(std::string_view data) {
  const std::size_t bound = *maxEventBytes_;
  const char* p = data.data();
  const char* const end = p + data.size();
  while (p != end) {
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* const stop = lf != nullptr ? lf : end;
    if (stop != p) {
      if (lineBytes_ == 0) lineStartsWithCR_ = *p == '\r';
      lineBytes_ += static_cast<std::size_t>(stop - p);
      eventBytes_ += static_cast<std::size_t>(stop - p);
      if (eventBytes_ > bound) return false;
    }
    if (lf == nullptr) break;
    // A blank line (nothing, or a lone CR, before its line feed) ends the event. A CR alone ends
    // no line here: a reader that takes it for a line end sees events no longer than counted,
    // and one that does not (MCP's) sees them exactly as counted.
    if (lineBytes_ == 0 || (lineBytes_ == 1 && lineStartsWithCR_)) {
      eventBytes_ = 0;
    } else if (++eventBytes_ > bound) {
      return false;
    }
    lineBytes_ = 0;
    p = lf + 1;
  }
  return true;
}

void HttpStream::dropBody() {
  detach();
  decoder_.reset();
}

void HttpStream::failUndecodable() {
  fail(HttpErrorKind::network,
       "The answer from " + hostText(hop_.url) + " could not be decoded: its compressed data is damaged.");
  dropBody();
}

void HttpStream::failTooLarge() {
  struct Drop {
    HttpStream* stream;
    ~Drop() { stream->dropBody(); }
  } drop{this};
  if (eventStream_) {
    fail(HttpErrorKind::bodyTooLarge, "An event in the stream from " + hostText(hop_.url) + " is larger than " +
                                          text::byteCountFileStyle(static_cast<std::int64_t>(*maxEventBytes_)) +
                                          ", the most one event of this request may hold; the stream was ended.");
    return;
  }
  fail(HttpErrorKind::bodyTooLarge, "The answer from " + hostText(hop_.url) + " is larger than " +
                                        text::byteCountFileStyle(static_cast<std::int64_t>(hop_.maxBodyBytes)) +
                                        ", the most this request takes; it was not read.");
}

bool HttpStream::isAnnouncedTooLarge() const {
  // A body without a length, or an encoded one, is counted as it is decoded.
  if (eventStream_ || decoder_) return false;
  const std::optional<std::uint64_t> announced = announcedLength();
  return announced && *announced > hop_.maxBodyBytes;
}

void HttpStream::cancel() { fail(HttpErrorKind::cancelled, "The request was cancelled."); }

void HttpStream::startHop() {
  const QUrl& url = hop_.url;
  response_.finalUrl = url;
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || !isHttpScheme(scheme) || url.host().isEmpty()) {
    fail(HttpErrorKind::invalidUrl,
         "The address " + addressText(url) + " is not a valid http(s) URL.");
    return;
  }
  if (!isToken(hop_.method)) {
    fail(HttpErrorKind::invalidRequest, "The request method \"" + hop_.method + "\" is not valid.");
    return;
  }
  for (const auto& [name, value] : hop_.headers) {
    if (!isToken(name) || !isSafeHeaderValue(value)) {
      fail(HttpErrorKind::invalidRequest,
           "The request to " + hostText(url) + " was not sent: its header \"" + name +
               "\" has an invalid name or a line break in its value.");
      return;
    }
  }
  if (HttpClient::carriesCredentials(hop_) && scheme == QLatin1String("http") &&
      !HttpClient::isLoopbackHost(url.host())) {
    fail(HttpErrorKind::insecureCredentials,
         "The request to " + hostText(url) +
             " was not sent: credentials are sent only over https.");
    return;
  }
  if (!manager_) {
    fail(HttpErrorKind::cancelled, "The request was cancelled: its HTTP client is gone.");
    return;
  }

  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                       QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  if (scheme == QLatin1String("https") && !options_.extraCaCertificates.isEmpty()) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(options_.extraCaCertificates);
    request.setSslConfiguration(configuration);
  }
  for (const auto& [name, value] : hop_.headers) {
    const QByteArray key = bytes(name);
    // A repeated header is sent once with its values joined, as HTTP allows.
    const QByteArray existing = request.rawHeader(key);
    request.setRawHeader(key, existing.isEmpty() ? bytes(value) : existing + ", " + bytes(value));
  }
  // The codings asked for are ours to decode (Qt decodes only those it asked for itself, all at
  // once and ahead of the reader): a body is then held to its bound as it expands, a piece at a
  // time, however small it was on the wire.
  offeredEncodings_ = !findHttpHeader(hop_.headers, "Accept-Encoding").has_value();
  if (offeredEncodings_) request.setRawHeader("Accept-Encoding", "gzip, deflate");

  headSeen_ = false;
  QNetworkReply* reply =
      hop_.method == "HEAD"
          ? manager_->head(request)
          : manager_->sendCustomRequest(request, bytes(hop_.method), bytes(hop_.body));
  attach(reply);
}

void HttpStream::attach(QNetworkReply* reply) {
  reply_ = reply;
  connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
    limitReadBuffer();
    onProgress();
    onHead();
  });
  // Qt reads no further from the socket while this much waits unread: the server is slowed to
  // the reader's pace instead of the reply buffering the whole body. Qt hands the request to
  // its network thread from a queued event, and a size given before that never reaches the
  // thread: it is given from the next queued event, and again with the head in case Qt started
  // later still (limitReadBuffer).
  QMetaObject::invokeMethod(this, [this, reply] { if (reply_ == reply) limitReadBuffer(); }, Qt::QueuedConnection);
  connect(reply, &QNetworkReply::readyRead, this, &HttpStream::onReadyRead);
  connect(reply, &QNetworkReply::uploadProgress, this, &HttpStream::onProgress);
  connect(reply, &QNetworkReply::downloadProgress, this, &HttpStream::onProgress);
  connect(reply, &QNetworkReply::finished, this, &HttpStream::onFinished);
  connect(reply, &QObject::destroyed, this, [this](QObject* gone) {
    // The client (and its manager with every reply) was destroyed under the stream.
    if (gone != reply_) return;
    reply_ = nullptr;
    fail(HttpErrorKind::cancelled, "The request was cancelled: its HTTP client is gone.");
  });
  lastProgress_ = std::chrono::steady_clock::now();
  if (hop_.timeout.count() > 0) idleTimer_->start(hop_.timeout);
}

void HttpStream::detach() {
  idleTimer_->stop();
  if (reply_ == nullptr) return;
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  reply->disconnect(this);
  if (!reply->isFinished()) reply->abort();
  reply->deleteLater();
}

void HttpStream::limitReadBuffer() {
  if (reply_ != nullptr) reply_->setReadBufferSize(kReadBufferBytes);
}

void HttpStream::onProgress() { lastProgress_ = std::chrono::steady_clock::now(); }

void HttpStream::onHead() {
  if (headSeen_ || reply_ == nullptr) return;
  const QVariant statusAttribute = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!statusAttribute.isValid()) return;
  headSeen_ = true;
  const int status = statusAttribute.toInt();
  if (isRedirectStatus(status)) {
    const QByteArray location = reply_->rawHeader("Location");
    if (!location.isEmpty()) {
      followRedirect(status, hop_.url.resolved(QUrl(QString::fromUtf8(location))));
      return;
    }
  }
  response_.status = status;
  response_.headers.clear();
  for (const auto& [name, value] : reply_->rawHeaderPairs()) {
    response_.headers.emplace_back(name.toStdString(), value.toStdString());
  }
  eventStream_ = maxEventBytes_.has_value() && isEventStreamType(response_.header("Content-Type"));
  headReady_ = true;
  const std::optional<std::string> encoding = response_.header("Content-Encoding");
  if (offeredEncodings_ && hasBody() && encoding &&
      QByteArray::fromStdString(*encoding).trimmed().compare("identity", Qt::CaseInsensitive) != 0) {
    const std::optional<ContentDecoder::Coding> coding = ContentDecoder::codingOf(*encoding);
    if (!coding) {
      fail(HttpErrorKind::network,
           "The answer from " + hostText(hop_.url) + " came in an encoding that was not asked for.");
      return;
    }
    decoder_ = std::make_unique<ContentDecoder>(*coding);
  }
  // Refused before any of it is read.
  if (isAnnouncedTooLarge()) {
    failTooLarge();
    return;
  }
  notify();
}

void HttpStream::onReadyRead() {
  onProgress();
  if (!headSeen_) onHead();
  if (reply_ == nullptr || !headReady_ || finished_) return;
  // The data stays in the reply until next() takes it.
  notify();
}

void HttpStream::onFinished() {
  QNetworkReply* reply = reply_;
  if (reply == nullptr) return;
  if (!headSeen_) onHead();
  if (finished_ || reply_ != reply) return;  // failed, or a redirect started the next hop
  finishWithReplyError();
}

void HttpStream::finishWithReplyError() {
  const QNetworkReply::NetworkError error = reply_->error();
  if (headReady_ && !isTransportFailure(error, response_.status)) {
    // The reply is kept until next() has taken (decoded and bounded) what it still holds, at most
    // its read buffer; then the body is judged whole or cut short.
    idleTimer_->stop();
    replyEnded_ = true;
    notify();
    return;
  }
  if (error == QNetworkReply::NoError) {
    fail(HttpErrorKind::network, "The server at " + hostText(hop_.url) +
                                     " did not answer with an HTTP response.");
    return;
  }
  fail(kindOf(error), "The request to " + hostText(hop_.url) +
                          " failed: " + reply_->errorString().toStdString() + ".");
}

bool HttpStream::hasBody() const {
  const int status = response_.status;
  return hop_.method != "HEAD" && status != 204 && status != 304 && (status < 100 || status >= 200);
}

std::optional<std::uint64_t> HttpStream::announcedLength() const {
  if (!hasBody()) return std::nullopt;
  const auto length = response_.header("Content-Length");
  if (!length) return std::nullopt;
  bool valid = false;
  const qulonglong announced = QByteArray::fromStdString(*length).trimmed().toULongLong(&valid);
  if (!valid) return std::nullopt;
  return announced;
}

void HttpStream::endBody() {
  replyEnded_ = false;
  // Qt finishes a reply whose connection closed mid-body as if it were complete.
  const std::optional<std::uint64_t> announced = announcedLength();
  if ((announced && wireBytes_ < *announced) || (decoder_ && !decoder_->complete())) {
    fail(HttpErrorKind::connectionFailed,
         "The response from " + hostText(hop_.url) + " ended before its whole body arrived.");
  } else {
    finished_ = true;
  }
  dropBody();
}

void HttpStream::followRedirect(int status, const QUrl& target) {
  if (++response_.redirectCount > hop_.maxRedirects) {
    fail(HttpErrorKind::tooManyRedirects,
         "The request to " + hostText(hop_.url) + " was redirected more than " +
             std::to_string(hop_.maxRedirects) + " times.");
    return;
  }
  const QString fromScheme = hop_.url.scheme().toLower();
  const QString toScheme = target.scheme().toLower();
  if (!target.isValid() || !isHttpScheme(toScheme) || target.host().isEmpty()) {
    fail(HttpErrorKind::redirectRefused,
         "The server at " + hostText(hop_.url) + " redirected to " +
             addressText(target) + ", which is not an http(s) address.");
    return;
  }

  std::string method = hop_.method;
  std::string body = hop_.body;
  if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
    method = "GET";
    body.clear();
  }

  if (credentialBearing_) {
    if (fromScheme == QLatin1String("https") && toScheme == QLatin1String("http")) {
      fail(HttpErrorKind::redirectRefused,
           "A request carrying credentials to " + hostText(hop_.url) +
               " was redirected from https to http; the redirect was refused.");
      return;
    }
    if (!body.empty() && !(originOf(hop_.url) == originOf(target))) {
      fail(HttpErrorKind::redirectRefused,
           "A request carrying credentials to " + originText(hop_.url) +
               " was redirected to another origin (" + originText(target) +
               ") with its body; the redirect was refused.");
      return;
    }
  }

  detach();
  hop_.url = target;
  // User info in the address is a credential too; a relative Location would carry it on.
  hop_.url.setUserInfo(QString());
  hop_.method = std::move(method);
  if (body.empty()) {
    hop_.bodyHasCredentials = false;
    hop_.bodySecrets.clear();
  }
  hop_.body = std::move(body);
  hop_.headers = RedirectAuthScrubber::scrub(hop_.headers, hop_.credentialHeaders);
  if (!(originOf(firstUrl_) == originOf(target))) {
    std::erase_if(hop_.headers, [&](const auto& header) {
      return std::any_of(hop_.ownOriginHeaders.begin(), hop_.ownOriginHeaders.end(), [&](const std::string& name) {
        return bytes(name).compare(bytes(header.first), Qt::CaseInsensitive) == 0;
      });
    });
  }
  startHop();
}

void HttpStream::fail(HttpErrorKind kind, std::string message) {
  if (finished_) return;
  // After a failure of the transport, what arrived stays readable before the end: a finished
  // reply is kept for it. After a cancel nothing more is handed out (nor after a body found too
  // long or damaged, which drop it themselves).
  if (kind != HttpErrorKind::cancelled && reply_ != nullptr && reply_->isFinished()) {
    idleTimer_->stop();
  } else {
    dropBody();
  }
  replyEnded_ = false;
  response_.error = HttpError{kind, std::move(message)};
  finished_ = true;
  notify();
}

void HttpStream::notify() {
  if (waiting_.empty()) return;
  // Resumed from the event loop, never from inside a reply's signal: the waiting coroutine may
  // cancel or destroy this stream.
  QTimer::singleShot(0, [self = QPointer<HttpStream>(this), handles = std::move(waiting_)] {
    for (std::coroutine_handle<> handle : handles) {
      if (!self) return;
      handle.resume();
    }
  });
  waiting_.clear();
}

}  // namespace kestro
