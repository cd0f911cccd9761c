#pragma once
// Kestro's one HTTP helper. Every client of an outside service (the account service, the
// language-model Messages API and its server-sent events, text-to-speech streaming, MCP
// streamable HTTP, web search) sends its requests through an HttpClient.
//
// What every request gets, whoever sends it:
// - Redirects are followed by hand, and every hop is sent only with the headers
//   RedirectAuthScrubber::scrub leaves (same host included).
// - A request is credential-bearing when it has a header RedirectAuthScrubber counts as a
//   credential or that the request names in `credentialHeaders` (a key under a name of the
//   user's choosing), user info in its URL, or a body marked as carrying one
//   (`bodyHasCredentials`, `bodySecrets`: passwords, refresh tokens, keys). Every hop loses the
//   named headers like the recognised ones, and never carries the URL's user info. Such a request
//   goes only over https, except to a host that names loopback as the proxy rule below reads it
//   (the same reading of the same address: what is never proxied is what may carry a credential
//   over plain http); otherwise it is refused before anything is sent (no name look-up, no
//   connection). Its
//   redirects may not go from https to http, and its body is never re-sent to another origin
//   (scheme, host and port): such redirects are refused.
// - An idle time-out: the exchange fails with `timedOut` when nothing arrives for
//   `HttpRequest::timeout` (connecting and waiting for the head included).
// - A deadline: the whole exchange, redirects included, ends with `tookTooLong` ("The answer from
//   <host> took too long.") once `HttpRequest::deadline` has passed, however steadily a server
//   trickles its answer. Each client names its own.
// - A reply's text is quoted (in a sentence, a log line, a receipt, the history or a prompt)
//   only through `HttpResponse::masked`, which masks by value every secret the request carried
//   (each credential header's value, the URL's user info, `bodySecrets`) and then every
//   credential shape: a server that echoes the request never hands the key back.
// - No answer is read without a bound, from its first byte. Its head (status and header lines)
//   is held to kMaxHeadBytes, one header line to libcurl's 100 KiB; a longer one ends the exchange
//   with `bodyTooLarge` before any of it is handed out. A body is held to `HttpRequest::maxBodyBytes`
//   (kJsonAnswerMaxBytes unless the request names another): a longer one (announced by its
//   Content-Length, or as it arrives) ends the exchange with `bodyTooLarge` and is not handed
//   out. The bound counts the body as handed out, decoded: a compressed answer is held to what it
//   expands to, and one cut short by its bound is `bodyTooLarge`, never a complete response. An
//   event stream opened with `openEventStream` may run on instead, but each of its events is held
//   to the bound that call names, and the whole stream to kEventStreamMaxBytes; any other answer
//   to it is held to `maxBodyBytes`.
// - Reading never holds its thread for long: a reader that keeps finding data waiting (a fast
//   server, a compressed answer that expands a thousandfold) is let through the event loop every
//   few milliseconds, so the interface keeps its frames.
// - Answers are asked for in gzip or deflate (unless the request names its own Accept-Encoding)
//   and decoded here, a piece at a time as the reader takes them, so that the bound counts what
//   a body expands to. A body in a coding not asked for, or whose compressed data is damaged, is
//   an error (`network`), never handed on as it came.
// - A non-2xx status is a response (status, headers and body), not an error; `error` is set
//   only when no complete response arrived. A body shorter than its Content-Length, or a chunked
//   one cut off before its last chunk, is an error (`connectionFailed`). A streaming protocol with
//   its own end marker (the Messages API's message_stop, "[DONE]") still treats a body that ends
//   without it as cut off.
// - Every request names Kestro and its version as its User-Agent, and the user's languages (from
//   the locale) as its Accept-Language, unless it names its own.
// - Proxies come from the environment (http_proxy, https_proxy, all_proxy, no_proxy, read as
//   libcurl reads them: ProxyChoice), except for a host that names loopback however it is spelled
//   ("localhost." or "foo.localhost", 127.0.0.0/8 in any notation, 0.0.0.0, ::1), which is always
//   reached directly: what may go to it over plain http (a local server's token) never leaves the
//   machine. A proxy that refuses the connection, asks Kestro to sign in (407), closes the
//   connection without answering, or answers a plain http request with its own 502 or 504 (it
//   could not get the server's) is told as the proxy, by its name, never as the server; a proxy's
//   address that libcurl cannot read is refused before anything is sent, saying so and where its
//   password's characters must be percent-encoded. HTTP/2 is spoken where a server offers it
//   over TLS; connections are kept and reused between requests of one client. No cookie is kept
//   or sent.
//
// One-shot:
//   HttpResponse response = co_await client.send({.url = url, .method = "POST", ...});
//   if (!response.ok()) ... response.error.kind / response.error.message ...
//   else if (response.status == 429) ... response.header("Retry-After") ...
//
// Streamed (server-sent events, audio):
//   std::unique_ptr<HttpStream> stream = client.openEventStream(request, kJsonAnswerMaxBytes);
//   if (!co_await stream->head()) ... stream->response().error ...
//   while (std::optional<std::string> chunk = co_await stream->next()) feed(*chunk);  // ≤ 64 KiB each
//   stream->response().error  // none when the body ended normally
// `stream->cancel()` aborts the exchange; a suspended next()/head() then answers with the end
// and the error `cancelled`. Whatever the exchange was doing (a name being looked up, sending its
// body, held back for its reader), nothing more of it goes on the wire, and what it sends is the
// transfer's own copy, never the caller's memory. Destroying the stream aborts the exchange too, but a coroutine
// still suspended in its next()/head() is then never resumed: cancel, don't destroy, a stream
// another coroutine is waiting on.
//
// An HttpClient and its streams live on one thread (the main thread in the app) and use that
// thread's event loop: libcurl's multi interface, driven by socket notifiers and one timer, with
// no thread of its own per request. A name is looked up on a thread of libcurl's; cancelling or
// destroying a stream, or destroying the client, never waits for a look-up still under way (its
// thread ends by itself, and then nothing is sent).

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "app/base/cancellation_token.h"

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QTimer;

namespace kestro {

class ContentDecoder;
class CurlMulti;
struct CurlTransfer;

// The most a JSON API's answer may hold (the account service's endpoints, the integration
// service, the humanizer). They answer in kilobytes; 4 MiB leaves them ample room while a
// hostile or broken server can make the app hold, and parse on its main thread, no more.
inline constexpr std::size_t kJsonAnswerMaxBytes = std::size_t{4} << 20;

// The most an answer's head (its status line and header lines, interim answers included) may
// hold. Services answer with a few kilobytes of headers; libcurl's own limit is a little above.
inline constexpr std::size_t kMaxHeadBytes = std::size_t{256} << 10;

// The most an event stream (openEventStream) hands out over its whole life, decoded. A stream
// runs as long as its server has something to say, and each event is bounded; a server that
// says far more than any honest one (a few compressed kilobytes can decode to gigabytes of tiny
// events) is ended here rather than at the request's deadline.
inline constexpr std::size_t kEventStreamMaxBytes = std::size_t{64} << 20;

// Header names and values in order; names keep the caller's spelling.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The first value of the header `name` (letter case ignored), absent when there is none.
std::optional<std::string> findHttpHeader(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
  QUrl url;
  std::string method = "GET";
  HttpHeaders headers;
  std::string body;
  // The body carries a secret (password, refresh token): https only, never re-sent to another
  // origin on a redirect.
  bool bodyHasCredentials = false;
  // The secret values inside the body, masked wherever the reply is quoted; a body with any is
  // credential-bearing as above.
  std::vector<std::string> bodySecrets;
  // Headers that carry a credential whatever their name (letter case ignored): removed from
  // every redirect hop, and they make the request credential-bearing.
  std::vector<std::string> credentialHeaders;
  // Headers that go only to the request's own origin (scheme, host and port), letter case
  // ignored: a redirect to another origin drops them from that hop and every later one.
  std::vector<std::string> ownOriginHeaders;
  // Idle time-out: the longest wait for the next sign of progress; 0 or less waits forever.
  std::chrono::milliseconds timeout{60000};
  // The longest the whole exchange may take, redirects and the body included, however steadily
  // it progresses. There is no "no deadline": a request that names none, or 0, gets two minutes.
  std::chrono::milliseconds deadline{120000};
  int maxRedirects = 10;
  // The most the final response's body may hold, decoded. There is no "no limit": a request that
  // names none gets the JSON APIs' bound.
  std::size_t maxBodyBytes = kJsonAnswerMaxBytes;
};

enum class HttpErrorKind {
  none,
  invalidUrl,           // not an absolute http(s) URL
  invalidRequest,       // a method or header that cannot go on the wire as given
  insecureCredentials,  // a credential for plain http to a host other than loopback
  redirectRefused,      // a redirect the credential rules or the URL scheme forbid
  tooManyRedirects,
  timedOut,
  cancelled,
  hostNotFound,
  connectionFailed,     // refused, reset or closed before the response was complete
  tlsFailed,            // handshake or certificate failure
  network,              // any other transport failure
  bodyTooLarge,         // the head, the body or one event of a stream is longer than its bound
  tookTooLong,          // the exchange passed its deadline
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::none;
  std::string message;  // one plain sentence, suitable for logs and error texts
};

struct HttpResponse {
  int status = 0;       // 0 when no response head arrived
  HttpHeaders headers;  // of the final response
  std::string body;     // the whole body (send); empty for a stream, whose chunks are handed out
  QUrl finalUrl;        // the URL of the last hop
  int redirectCount = 0;
  HttpError error;
  // Every secret the request carried (see `HttpClient::secretsOf`), for `masked`.
  std::vector<std::string> requestSecrets;

  // A text of this reply made fit to quote: the request's secrets masked by value, then every
  // credential shape (maskRequestSecrets).
  std::string masked(std::string_view text) const;
  // The exchange completed: a status, headers and the whole body arrived (any status).
  bool ok() const { return error.kind == HttpErrorKind::none; }
  // Completed with a 2xx status.
  bool isSuccess() const { return ok() && status >= 200 && status < 300; }
  std::optional<std::string> header(std::string_view name) const {
    return findHttpHeader(headers, name);
  }
};

struct HttpClientOptions {
  // CA certificates trusted in addition to the system's (tests inject their throwaway CA).
  QList<QSslCertificate> extraCaCertificates;
  // When set, no request of this client runs past it, whatever deadline the request names
  // (tests end a trickled answer in seconds rather than at a client's own deadline).
  std::chrono::milliseconds longestDeadline{0};
};

class HttpStream;

class HttpClient : public QObject {
  Q_OBJECT

 public:
  using Options = HttpClientOptions;

  explicit HttpClient(QObject* parent = nullptr);
  explicit HttpClient(Options options, QObject* parent = nullptr);
  ~HttpClient() override;

  // Sends the request, follows redirects and answers the final response with its whole body.
  QCoro::Task<HttpResponse> send(HttpRequest request);
  // The same; a cancelled token aborts the exchange (or sends nothing when it is cancelled
  // already), and the response then carries the error `cancelled`.
  QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken cancel);

  // Starts the request and answers a stream that hands the final response's body out as it
  // arrives, at most `maxBodyBytes` of it. Failures found before sending (invalid URL, insecure
  // credentials) show as a stream that has already ended with that error.
  std::unique_ptr<HttpStream> open(HttpRequest request);
  // The same for a server-sent event stream, read as it arrives and never held whole: when the
  // answer is one ("text/event-stream"), it may run past `maxBodyBytes`, but an event (its lines
  // up to the blank line that ends it, LF or CRLF) longer than `maxEventBytes` ends the exchange
  // with `bodyTooLarge`. Any other answer is held to `maxBodyBytes`.
  std::unique_ptr<HttpStream> openEventStream(HttpRequest request, std::size_t maxEventBytes);

  // True for "localhost", 127.0.0.0/8 and ::1 (no name look-up): the hosts that name loopback
  // to whatever resolver reads them (Qt's sockets, the system's). Requests of an HttpClient read
  // their host as libcurl does instead (ProxyChoice::namesLoopback), which takes more spellings.
  static bool isLoopbackHost(const QString& host);
  // Whether a request counts as credential-bearing (see the top of this file).
  static bool carriesCredentials(const HttpRequest& request);
  // The secrets a request carries, to mask by value: the value of each credential header (and
  // the credential after its scheme word), the URL's user info and password, `bodySecrets`.
  static std::vector<std::string> secretsOf(const HttpRequest& request);
  // Certificates every client of this process trusts from now on, beside the system's and its
  // own options' (the whole process's trust, as Qt's default TLS configuration was): for the
  // clients of process-wide services, such as the shared MCP registry's, whose peers a test serves
  // over TLS with its own CA.
  static void trustInThisProcess(const QList<QSslCertificate>& certificates);

 private:
  CurlMulti* multi_;  // a child: it goes with the client, and every stream still running ends
  Options options_;
};

class HttpStream : public QObject {
  Q_OBJECT

 public:
  ~HttpStream() override;  // aborts an exchange still running
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;

  // Waits for the final response's status and headers; false when the exchange failed first.
  QCoro::Task<bool> head();
  // The next chunk of the body: what arrived since the last call, at most 64 KiB of it;
  // absent at the end of the body or on failure (see response().error).
  QCoro::Task<std::optional<std::string>> next();
  // The rest of the body in one string, written into storage sized once (from the announced
  // length when the body is not encoded, else from the bound) and never regrown; what arrived
  // before a failure, with response().error set.
  QCoro::Task<std::string> rest();
  // Aborts the exchange; suspended and later waits end with the error `cancelled`. No effect
  // once the stream has ended.
  void cancel();

  bool hasHead() const { return headReady_; }
  // The answer is read per event (openEventStream, and its head named an event stream).
  bool readsEvents() const { return eventStream_; }
  bool isFinished() const { return finished_; }
  // Status, headers, final URL and redirect count so far, and the error once ended. The body
  // stays empty: it is handed out by next().
  const HttpResponse& response() const { return response_; }

 private:
  friend class HttpClient;
  friend class CurlMulti;
  struct Change;
  struct Yield;

  HttpStream(CurlMulti* multi, HttpRequest request, std::optional<std::size_t> maxEventBytes);
  void startHop();
  // Lets go of the current hop's transfer (and of what it still holds unread, unless `keepUnread`).
  void detach(bool keepUnread = false);
  // libcurl's calls, made while it works in the multi handle: they only take what arrives.
  std::size_t takeHeadLine(const char* data, std::size_t size);
  std::size_t takeBody(const char* data, std::size_t size);
  void noteProgress();
  // After libcurl's work: acts on what its calls took (the head, data for a waiting reader).
  void afterWork();
  // The transfer of the current hop ended with libcurl's `result`.
  void onDone(int result);
  // The client went first.
  void onClientGone();
  void onHead();
  void followRedirect(int status, const QUrl& location);
  // Ends the exchange with `error`; what the transfer brought stays to be read when `keepUnread`
  // (a failure of the transport after the head).
  void fail(HttpErrorKind kind, std::string message, bool keepUnread = false);
  // End the exchange (bodyTooLarge; network, for damaged compressed data).
  void failTooLarge();
  void failUndecodable();
  // Counts `data` into the event it belongs to; false once an event is longer than its bound.
  bool eventsFit(std::string_view data);
  // The transfer ended whole and all it brought has been taken: the body is complete.
  void endBody();
  // The body length the final response announced (on the wire, encoded).
  std::optional<std::uint64_t> announcedLength() const;
  bool hasBody() const;
  bool isAnnouncedTooLarge() const;
  void notify();
  // Takes the next piece of the body, decoded and within its bounds, into `piece_`; answers its
  // length (0 when nothing is there yet).
  std::size_t takeAvailable();
  // Body bytes as they came on the wire, from what the transfer brought.
  std::size_t readRaw(char* into, std::size_t capacity);
  // A transfer held back because the reader was behind goes on once it has caught up.
  void resumeIfCaughtUp();

  // The most of a body taken off the wire and not yet read before the transfer is held back
  // (libcurl then stops reading its socket): the server is slowed to the reader's pace.
  static constexpr std::size_t kUnreadBytes = std::size_t{1} << 20;
  // The most one read takes: a piece lands in a buffer the stream keeps and is handed out as a
  // string of its size, well under the C library's threshold for giving a block memory of its
  // own (128 KiB), so that it reuses heap memory freed by the one before it.
  static constexpr std::size_t kReadPieceBytes = 64 << 10;
  // The longest a reader takes what is waiting before the event loop gets its turn: well within
  // a frame's 16 ms.
  static constexpr std::chrono::milliseconds kReadSlice{4};
  // The reader has had its slice: it goes on in the event loop's next turn.
  bool sliceUsedUp() const;

  CurlMulti* multi_;  // nulled when the client goes first
  bool credentialBearing_;
  HttpRequest hop_;  // the request of the current hop
  CurlTransfer* transfer_ = nullptr;  // of the current hop, while libcurl runs it
  unsigned releases_ = 0;             // transfers let go so far
  QTimer* idleTimer_;
  QTimer* deadlineTimer_;
  bool headReady_ = false;  // the final response's head is known
  bool finished_ = false;
  bool transferEnded_ = false;     // the transfer ended whole; what it brought is still to be taken
  bool offeredEncodings_ = false;  // this client asked for gzip or deflate, and decodes them
  std::unique_ptr<ContentDecoder> decoder_;  // when the final response's body is encoded
  std::unique_ptr<char[]> piece_;  // where a read lands first, kReadPieceBytes long
  std::string unread_;             // body bytes taken off the wire, from unreadAt_ on not yet read
  std::size_t unreadAt_ = 0;
  std::size_t receivedBytes_ = 0;  // body bytes of the final response so far, decoded
  QUrl firstUrl_;                   // of the request as sent first: its origin is the own origin
  std::optional<std::size_t> maxEventBytes_;  // openEventStream's bound
  bool eventStream_ = false;        // the final response is read per event
  std::size_t eventBytes_ = 0;      // of the event being read, its line breaks included
  std::size_t lineBytes_ = 0;       // of the line being read, before its line feed
  bool lineStartsWithCR_ = false;
  std::chrono::steady_clock::time_point lastProgress_;
  std::chrono::steady_clock::time_point sliceStart_;  // when the reader last came from the event loop
  HttpResponse response_;
  std::vector<std::coroutine_handle<>> waiting_;
};

}  // namespace kestro
