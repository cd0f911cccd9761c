#include "app/net/http_client.h"

#include "app/net/content_decoder.h"

#include "core/redaction/request_secret_masking.h"
#include "core/spend/redirect_auth_scrubber.h"
#include "core/text/collation.h"

#include "app/net/curl_multi.h"
#include "app/net/proxy_choice.h"
#include "app/net/transfer_errors.h"

#include <QHostAddress>
#include <QLocale>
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

// "HTTP/1.1 200 OK", "HTTP/2 200": the status, 0 when the line is not a status line.
int statusOf(std::string_view line) {
  if (!line.starts_with("HTTP/")) return 0;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int status = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

std::string_view trimmedView(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

constexpr const char* kUserAgent = "Kestro/" KESTRO_VERSION;

// The user's languages, most wanted first, as browsers weigh them ("de-DE,de;q=0.9,en;q=0.8"):
// each language after its regional forms, and English last when the user's own are not
// understood. A script is named only where the tag without it is not there too (Qt lists
// "de-Latn-DE" beside "de-DE").
std::string acceptLanguage() {
  const QStringList offered = QLocale().uiLanguages();
  QStringList tags;
  const auto add = [&](const QString& tag) {
    if (!tag.isEmpty() && tag != QLatin1String("C") && !tags.contains(tag, Qt::CaseInsensitive)) tags.push_back(tag);
  };
  for (const QString& tag : offered) {
    const QStringList parts = tag.split(QLatin1Char('-'));
    if (parts.size() == 3 && parts[1].size() == 4 &&
        offered.contains(parts[0] + QLatin1Char('-') + parts[2], Qt::CaseInsensitive)) {
      continue;
    }
    add(tag);
  }
  for (qsizetype i = 0; i < tags.size(); ++i) {
    const QString language = tags[i].section(QLatin1Char('-'), 0, 0);
    if (language != tags[i] && !tags.contains(language, Qt::CaseInsensitive)) {
      // After the last regional form of the same language.
      qsizetype at = i + 1;
      while (at < tags.size() && tags[at].section(QLatin1Char('-'), 0, 0) == language) ++at;
      tags.insert(at, language);
    }
  }
  const bool english = std::any_of(tags.begin(), tags.end(), [](const QString& tag) {
    return tag.section(QLatin1Char('-'), 0, 0).compare(QLatin1String("en"), Qt::CaseInsensitive) == 0;
  });
  if (!english) tags.push_back(QStringLiteral("en"));
  std::string header;
  for (qsizetype i = 0; i < tags.size(); ++i) {
    if (i > 0) header += ',';
    header += tags[i].toStdString();
    if (i > 0) header += ";q=0." + std::to_string(std::max<qsizetype>(1, 10 - i));
  }
  return header;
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

namespace {

std::string pemOf(const QList<QSslCertificate>& certificates) {
  std::string pem;
  for (const QSslCertificate& certificate : certificates) pem += certificate.toPem().toStdString();
  return pem;
}

}  // namespace

HttpClient::HttpClient(QObject* parent) : HttpClient(Options{}, parent) {}

HttpClient::HttpClient(Options options, QObject* parent)
    : QObject(parent), multi_(new CurlMulti(pemOf(options.extraCaCertificates), this)), options_(std::move(options)) {}

HttpClient::~HttpClient() = default;

void HttpClient::trustInThisProcess(const QList<QSslCertificate>& certificates) {
  CurlMulti::trustInThisProcess(pemOf(certificates));
}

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

namespace {

HttpRequest withinLongestDeadline(HttpRequest request, std::chrono::milliseconds longest) {
  if (longest.count() > 0 && (request.deadline.count() <= 0 || request.deadline > longest)) request.deadline = longest;
  return request;
}

}  // namespace

std::unique_ptr<HttpStream> HttpClient::open(HttpRequest request) {
  request = withinLongestDeadline(std::move(request), options_.longestDeadline);
  std::unique_ptr<HttpStream> stream(new HttpStream(multi_, std::move(request), std::nullopt));
  stream->startHop();
  return stream;
}

std::unique_ptr<HttpStream> HttpClient::openEventStream(HttpRequest request, std::size_t maxEventBytes) {
  request = withinLongestDeadline(std::move(request), options_.longestDeadline);
  std::unique_ptr<HttpStream> stream(new HttpStream(multi_, std::move(request), maxEventBytes));
  stream->startHop();
  return stream;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  return send(std::move(request), CancellationToken());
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
  std::string body = co_await stream->rest();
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

// Lets the event loop have a turn before the reader goes on; a stream destroyed meanwhile never
// resumes it (as with Change).
struct HttpStream::Yield {
  HttpStream* stream;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    QTimer::singleShot(0, stream, [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

bool HttpStream::sliceUsedUp() const { return std::chrono::steady_clock::now() - sliceStart_ > kReadSlice; }

HttpStream::HttpStream(CurlMulti* multi, HttpRequest request, std::optional<std::size_t> maxEventBytes)
    : multi_(multi),
      credentialBearing_(HttpClient::carriesCredentials(request)),
      hop_(std::move(request)),
      idleTimer_(new QTimer(this)),
      deadlineTimer_(new QTimer(this)),
      firstUrl_(hop_.url),
      maxEventBytes_(maxEventBytes) {
  multi_->track(this);
  sliceStart_ = std::chrono::steady_clock::now();
  response_.requestSecrets = HttpClient::secretsOf(hop_);
  idleTimer_->setSingleShot(true);
  connect(idleTimer_, &QTimer::timeout, this, [this] {
    // Progress only notes the time (re-arming a timer for every chunk costs more than reading
    // it); the timer, when it fires, waits out what is left since the last progress.
    const auto idle = std::chrono::steady_clock::now() - lastProgress_;
    if (transfer_ != nullptr && idle < hop_.timeout) {
      idleTimer_->start(std::chrono::ceil<std::chrono::milliseconds>(hop_.timeout - idle));
      return;
    }
    fail(HttpErrorKind::timedOut, "The request to " + hostText(hop_.url) + " timed out after " +
                                      secondsText(hop_.timeout) + " seconds without progress.");
  });
  deadlineTimer_->setSingleShot(true);
  connect(deadlineTimer_, &QTimer::timeout, this,
          [this] { fail(HttpErrorKind::tookTooLong, "The answer from " + hostText(hop_.url) + " took too long."); });
  deadlineTimer_->start(hop_.deadline.count() > 0 ? hop_.deadline : HttpRequest{}.deadline);
}

HttpStream::~HttpStream() {
  detach();
  if (multi_ != nullptr) multi_->untrack(this);
}

QCoro::Task<bool> HttpStream::head() {
  while (!headReady_ && !finished_) {
    co_await Change{this};
    sliceStart_ = std::chrono::steady_clock::now();
  }
  co_return headReady_;
}

QCoro::Task<std::optional<std::string>> HttpStream::next() {
  for (;;) {
    if (sliceUsedUp()) {
      co_await Yield{this};
      sliceStart_ = std::chrono::steady_clock::now();
    }
    // What arrived is handed out (and decoded) a piece at a time, when the caller asks for it:
    // until then at most kUnreadBytes of it waits here and the transfer is held back, so memory
    // stays flat however fast the server sends, and whatever an encoded body expands to.
    if (const std::size_t got = takeAvailable()) {
      std::optional<std::string> chunk(std::in_place, piece_.get(), got);
      resumeIfCaughtUp();
      co_return chunk;
    }
    if (finished_) co_return std::nullopt;
    if (transferEnded_) {
      endBody();
      continue;
    }
    co_await Change{this};
    sliceStart_ = std::chrono::steady_clock::now();
  }
}

QCoro::Task<std::string> HttpStream::rest() {
  std::string body;
  if (!co_await head()) {
    // What arrived before a failure is still handed out (none without a head).
    co_return body;
  }
  if (!eventStream_) {
    // Sized once: the body can be no longer than its announced length (libcurl ends a longer
    // one) nor, decoded, than its bound plus the one byte that shows it is too long.
    const std::optional<std::uint64_t> announced = decoder_ ? std::nullopt : announcedLength();
    const std::size_t bound = hop_.maxBodyBytes + 1;
    body.reserve(announced ? static_cast<std::size_t>(std::min<std::uint64_t>(*announced, bound)) : bound);
  }
  for (;;) {
    if (sliceUsedUp()) {
      co_await Yield{this};
      sliceStart_ = std::chrono::steady_clock::now();
    }
    if (const std::size_t got = takeAvailable()) {
      body.append(piece_.get(), got);
      resumeIfCaughtUp();
      continue;
    }
    if (finished_) break;
    if (transferEnded_) {
      endBody();
      continue;
    }
    co_await Change{this};
    sliceStart_ = std::chrono::steady_clock::now();
  }
  // A small answer does not keep the room its bound asked for.
  if (body.size() < (body.capacity() >> 2) && body.size() <= kReadPieceBytes) body.shrink_to_fit();
  co_return body;
}

std::size_t HttpStream::readRaw(char* into, std::size_t capacity) {
  const std::size_t got = std::min(capacity, unread_.size() - unreadAt_);
  std::memcpy(into, unread_.data() + unreadAt_, got);
  unreadAt_ += got;
  return got;
}

void HttpStream::resumeIfCaughtUp() {
  if (transfer_ == nullptr || !transfer_->paused || unread_.size() - unreadAt_ > kUnreadBytes / 2) return;
  noteProgress();
  multi_->resume(transfer_);
}

std::size_t HttpStream::takeAvailable() {
  if (!headReady_ || (unreadAt_ == unread_.size() && !decoder_)) return 0;
  std::size_t want = kReadPieceBytes;
  // One byte past the limit is enough to know the body is too long.
  const std::size_t bound = eventStream_ ? kEventStreamMaxBytes : hop_.maxBodyBytes;
  want = std::min(want, bound - std::min(receivedBytes_, bound) + 1);
  if (!piece_) piece_ = std::make_unique_for_overwrite<char[]>(kReadPieceBytes);
  std::size_t got = 0;
  if (decoder_) {
    const auto pull = [this](char* into, std::size_t capacity) { return readRaw(into, capacity); };
    const std::optional<std::size_t> decoded = decoder_->decode(piece_.get(), want, pull);
    if (!decoded) {
      failUndecodable();
      return 0;
    }
    got = *decoded;
  } else {
    got = readRaw(piece_.get(), want);
  }
  if (got == 0) return 0;
  receivedBytes_ += got;
  if (receivedBytes_ > bound || (eventStream_ && !eventsFit(std::string_view(piece_.get(), got)))) {
    failTooLarge();
    return 0;
  }
  return got;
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
    // no line here: the event-stream readers, which take it for a line end, see events no longer
    // than counted.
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

void HttpStream::failUndecodable() {
  fail(HttpErrorKind::network,
       "The answer from " + hostText(hop_.url) + " could not be decoded: its compressed data is damaged.");
}

void HttpStream::failTooLarge() {
  if (eventStream_ && receivedBytes_ > kEventStreamMaxBytes) {
    fail(HttpErrorKind::bodyTooLarge, "The stream from " + hostText(hop_.url) + " sent more than " +
                                          text::byteCountFileStyle(static_cast<std::int64_t>(kEventStreamMaxBytes)) +
                                          ", the most Kestro reads from one stream; the stream was ended.");
    return;
  }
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
  // Sent as browsers and Qt send it: no fragment, redundant separators in the path taken out.
  const QByteArray address = url.toEncoded(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
  // The proxy is Kestro's choice, read from the environment as libcurl would read it, and
  // libcurl reads none of it itself: a failure of the proxy is then told as the proxy's. A host
  // that names this machine's loopback, however spelled, is never proxied (a proxy would carry its
  // request, and a credential that may go to loopback over plain http, off the machine), and it is
  // the only one a credential goes to over plain http: one reading of the host for both rules.
  const ProxyChoice::Route route = ProxyChoice::routeFor(std::string_view(address.constData(), address.size()));
  if (HttpClient::carriesCredentials(hop_) && scheme == QLatin1String("http") && !route.loopback) {
    fail(HttpErrorKind::insecureCredentials,
         "The request to " + hostText(url) +
             " was not sent: credentials are sent only over https.");
    return;
  }
  if (route.proxy && !ProxyChoice::readable(route.proxy->address)) {
    HttpError error = unreadableProxyError(route.proxy->variable);
    fail(error.kind, std::move(error.message));
    return;
  }
  if (multi_ == nullptr) {
    fail(HttpErrorKind::cancelled, "The request was cancelled: its HTTP client is gone.");
    return;
  }

  CurlTransfer* transfer = multi_->make(this);
  CURL* easy = transfer->easy;
  curl_easy_setopt(easy, CURLOPT_URL, address.constData());
  const bool sendsBody = !hop_.body.empty() || hop_.method == "POST" || hop_.method == "PUT" || hop_.method == "PATCH";
  if (hop_.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (sendsBody) {
    // libcurl's own copy: the transfer reads nothing of the stream's, whenever it is let go.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop_.body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, hop_.body.data());
    if (hop_.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop_.method.c_str());
  } else if (hop_.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop_.method.c_str());
  }

  // A repeated header is sent once with its values joined, as HTTP allows.
  HttpHeaders joined;
  for (const auto& [name, value] : hop_.headers) {
    auto same = std::find_if(joined.begin(), joined.end(), [&](const auto& header) {
      return bytes(header.first).compare(bytes(name), Qt::CaseInsensitive) == 0;
    });
    if (same == joined.end()) {
      joined.emplace_back(name, value);
    } else if (!value.empty()) {
      same->second = same->second.empty() ? value : same->second + ", " + value;
    }
  }
  // The codings asked for are ours to decode: a body is then held to its bound as it expands, a
  // piece at a time, however small it was on the wire.
  offeredEncodings_ = !findHttpHeader(hop_.headers, "Accept-Encoding").has_value();
  if (offeredEncodings_) joined.emplace_back("Accept-Encoding", "gzip, deflate");
  // libcurl's own additions go unless the request names them: no form type for a body it did
  // not type, no wait for a "100 Continue" before a large body.
  if (sendsBody && !findHttpHeader(hop_.headers, "Content-Type")) joined.emplace_back("Content-Type", "");
  if (!findHttpHeader(hop_.headers, "Expect")) joined.emplace_back("Expect", "");
  // What browsers and Qt's client send unasked, and some sites refuse a request without.
  if (!findHttpHeader(hop_.headers, "User-Agent")) joined.emplace_back("User-Agent", kUserAgent);
  if (!findHttpHeader(hop_.headers, "Accept-Language")) joined.emplace_back("Accept-Language", acceptLanguage());
  for (const auto& [name, value] : joined) {
    // "Name:" takes a header of libcurl's away; "Name;" sends one without a value.
    const bool mine = findHttpHeader(hop_.headers, name).has_value();
    const std::string line = value.empty() ? name + (mine ? ";" : ":") : name + ": " + value;
    transfer->headers = curl_slist_append(transfer->headers, line.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
  curl_easy_setopt(easy, CURLOPT_PROXY, route.proxy ? route.proxy->address.c_str() : "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  if (route.proxy) {
    transfer->proxy = ProxyChoice::nameOf(route.proxy->address);
    transfer->proxySecrets = ProxyChoice::secretsOf(route.proxy->address);
    transfer->proxySpeaksHttp = ProxyChoice::speaksHttp(route.proxy->address);
  }

  transfer_ = transfer;
  lastProgress_ = std::chrono::steady_clock::now();
  if (hop_.timeout.count() > 0) idleTimer_->start(hop_.timeout);
  multi_->add(transfer);
}

void HttpStream::detach(bool keepUnread) {
  idleTimer_->stop();
  if (!keepUnread) {
    unread_.clear();
    unreadAt_ = 0;
    decoder_.reset();
  }
  if (transfer_ == nullptr) return;
  CurlTransfer* transfer = transfer_;
  transfer_ = nullptr;
  ++releases_;
  if (multi_ != nullptr) multi_->release(transfer);
}

void HttpStream::noteProgress() { lastProgress_ = std::chrono::steady_clock::now(); }

std::size_t HttpStream::takeHeadLine(const char* data, std::size_t size) {
  CurlTransfer& t = *transfer_;
  t.headBytes += size;
  if (t.headBytes > kMaxHeadBytes) {
    t.headTooLarge = true;
    return 0;
  }
  noteProgress();
  std::string_view line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (const int status = statusOf(line); status != 0) {
    // A new answer (after an interim one): its head starts over.
    t.status = status;
    t.headerLines.clear();
    t.headComplete = false;
    return size;
  }
  if (line.empty()) {
    // The end of a head: an interim answer's (1xx) is passed over.
    if (t.status >= 200 || t.status == 0) {
      t.headComplete = true;
      multi_->touch(this);
    }
    return size;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t.headerLines.empty()) {
    // A folded line goes on the value before it.
    t.headerLines.back().second += ' ';
    t.headerLines.back().second += trimmedView(line);
    return size;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size;
  t.headerLines.emplace_back(std::string(trimmedView(line.substr(0, colon))),
                             std::string(trimmedView(line.substr(colon + 1))));
  return size;
}

std::size_t HttpStream::takeBody(const char* data, std::size_t size) {
  CurlTransfer& t = *transfer_;
  if (t.redirecting || finished_) return size;  // not read: a redirect's body, or one no longer wanted
  if (unread_.size() - unreadAt_ >= kUnreadBytes) {
    t.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (unreadAt_ == unread_.size()) {
    unread_.clear();
    unreadAt_ = 0;
  } else if (unread_.size() + size > unread_.capacity()) {
    unread_.erase(0, unreadAt_);
    unreadAt_ = 0;
  }
  // Room for what may wait unread and one more of libcurl's pieces, taken once.
  if (unread_.capacity() < kUnreadBytes + CURL_MAX_WRITE_SIZE) unread_.reserve(kUnreadBytes + CURL_MAX_WRITE_SIZE);
  unread_.append(data, size);
  noteProgress();
  multi_->touch(this);
  return size;
}

void HttpStream::afterWork() {
  if (transfer_ != nullptr && transfer_->headComplete && !transfer_->redirecting && !headReady_) onHead();
  if (headReady_ && !finished_) notify();
}

void HttpStream::onHead() {
  CurlTransfer& t = *transfer_;
  const int status = t.status;
  // A plain http request goes to a proxy that speaks HTTP whole, and a 407, 502 or 504 is the
  // proxy's own answer: it wants Kestro to sign in before it carries the request, or it could not
  // get the server's. (Over https, the proxy's answers to the tunnel's request end the transfer
  // instead.)
  if (isProxysOwnAnswer(status) && t.proxySpeaksHttp && hop_.url.scheme().toLower() == QLatin1String("http")) {
    HttpError error = proxyAnswerError(t.proxy, hop_.url, status);
    fail(error.kind, std::move(error.message));
    return;
  }
  if (isRedirectStatus(status)) {
    const auto location = std::find_if(t.headerLines.begin(), t.headerLines.end(), [](const auto& header) {
      return bytes(header.first).compare("Location", Qt::CaseInsensitive) == 0;
    });
    if (location != t.headerLines.end() && !location->second.empty()) {
      t.redirecting = true;
      followRedirect(status, hop_.url.resolved(QUrl(QString::fromStdString(location->second))));
      return;
    }
  }
  response_.status = status;
  response_.headers = std::move(t.headerLines);
  t.headerLines.clear();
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

void HttpStream::onDone(int code) {
  const auto result = static_cast<CURLcode>(code);
  const bool headTooLarge = transfer_->headTooLarge;
  TransferFailure failure{result, hop_.url, transfer_->proxy};
  failure.proxySpeaksHttp = transfer_->proxySpeaksHttp;
  curl_easy_getinfo(transfer_->easy, CURLINFO_HTTP_CONNECTCODE, &failure.proxyAnswer);
  std::vector<std::string> secrets = response_.requestSecrets;
  secrets.insert(secrets.end(), transfer_->proxySecrets.begin(), transfer_->proxySecrets.end());
  failure.detail = maskRequestSecrets(transfer_->error, secrets);
  // What the transfer brought stays to be read.
  detach(true);
  // A head past kMaxHeadBytes, or one header line past libcurl's limit (it runs out of the room
  // it allows a line).
  if (headTooLarge || (!headReady_ && result == CURLE_OUT_OF_MEMORY)) {
    fail(HttpErrorKind::bodyTooLarge,
         "The answer from " + hostText(hop_.url) + " has a head larger than Kestro reads; it was not read.");
    return;
  }
  if (result == CURLE_OK && headReady_) {
    transferEnded_ = true;
    notify();
    return;
  }
  if (result == CURLE_OK) {
    fail(HttpErrorKind::network, "The server at " + hostText(hop_.url) + " did not answer with an HTTP response.");
    return;
  }
  if (result == CURLE_PARTIAL_FILE && headReady_) {
    fail(HttpErrorKind::connectionFailed,
         "The response from " + hostText(hop_.url) + " ended before its whole body arrived.", true);
    return;
  }
  HttpError error = transferError(failure);
  fail(error.kind, std::move(error.message), true);
}

void HttpStream::onClientGone() {
  // The client frees every transfer itself.
  transfer_ = nullptr;
  multi_ = nullptr;
  fail(HttpErrorKind::cancelled, "The request was cancelled: its HTTP client is gone.");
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
  transferEnded_ = false;
  // libcurl ends a body short of its length, or a chunked one without its last chunk, with an
  // error; an encoded body must also have come to its own end.
  if (decoder_ && !decoder_->complete()) {
    fail(HttpErrorKind::connectionFailed,
         "The response from " + hostText(hop_.url) + " ended before its whole body arrived.");
    return;
  }
  finished_ = true;
  deadlineTimer_->stop();
  detach();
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

void HttpStream::fail(HttpErrorKind kind, std::string message, bool keepUnread) {
  if (finished_) return;
  // After a failure of the transport, what arrived stays readable before the end. After a cancel
  // nothing more is handed out, nor after a body found too long or damaged, nor at a deadline.
  detach(keepUnread && kind != HttpErrorKind::cancelled);
  deadlineTimer_->stop();
  transferEnded_ = false;
  response_.error = HttpError{kind, std::move(message)};
  finished_ = true;
  notify();
}

void HttpStream::notify() {
  if (waiting_.empty()) return;
  // Resumed from the event loop, never from inside libcurl's work: the waiting coroutine may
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
