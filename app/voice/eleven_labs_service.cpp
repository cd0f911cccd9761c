/*
 * Posts one line of text to the text-to-speech service and re-cuts the answer into even chunks
 * that the consumer pulls with next(). streamTTS checks the key and the address first; a refusal
 * comes back as a stream that has already ended, so callers meet it the same way as a network
 * failure. The consumer reads until nullopt, then asks error(). cancel() may run while a read is
 * suspended, so each wait on the exchange is followed by a look at cancelled_ before any state
 * changes.
 */
#include "app/voice/eleven_labs_service.h"

#include "app/net/http_client.h"
#include "core/text/text.h"

namespace kestro::ElevenLabsService {

namespace {

// exchange_ is null only in a stream built from an error; ended_ is then true from the start,
// which keeps next() from reaching it through receive().
class ServiceStream final : public SpeechAudioStream {
 public:
  // A stream that has already ended with `error`.
  explicit ServiceStream(SpeechError error) : error_(std::move(error)), ended_(true) {}

  // The request carries the line's total limit as its deadline.
  ServiceStream(HttpClient& http, HttpRequest request) : exchange_(http.open(std::move(request))) {}

  ~ServiceStream() override {
    if (exchange_) exchange_->cancel();
  }

  // Arrivals of 300, 300, 300 and 100 bytes come out as 256, 256, 256 and 232: the first leaves
  // 44, the second makes that 344, and the short rest goes out only once the stream has ended.
  // Bytes that came before a failure are still handed on ahead of nullopt.
  QCoro::Task<std::optional<std::string>> next() override {
    while (pending_.size() < chunkSize && !ended_) co_await receive();
    if (pending_.empty()) co_return std::nullopt;
    const std::size_t size = std::min(pending_.size(), chunkSize);
    std::string chunk = pending_.substr(0, size);
    pending_.erase(0, size);
    co_return chunk;
  }

  std::optional<SpeechError> error() const override { return ended_ ? error_ : std::nullopt; }

  void cancel() override {
    // Set before the exchange is stopped, so that a receive() resumed by the stop returns without
    // writing an error or adding bytes.
    cancelled_ = true;
    pending_.clear();
    if (exchange_ && !ended_) exchange_->cancel();
    ended_ = true;
    error_.reset();
  }

 private:
  // Waits for more of the body, or for the end.
  QCoro::Task<> receive() {
    if (!exchange_->hasHead()) {
      const bool head = co_await exchange_->head();
      if (cancelled_) co_return;
      if (!head) {
        end(exchange_->response().error);
        co_return;
      }
      const int status = exchange_->response().status;
      if (status < 200 || status > 299) {
        co_await readErrorBody(status);
        co_return;
      }
    }
    std::optional<std::string> data = co_await exchange_->next();
    if (cancelled_) co_return;
    if (!data) {
      end(exchange_->response().error);
      co_return;
    }
    pending_ += *data;
  }

  QCoro::Task<> readErrorBody(int status) {
    std::string body;
    // The last piece may overshoot: 4,000 bytes plus 300 make 4,300, cut to 4,096 below. A body
    // that breaks off early still reports the status, with what was read.
    while (body.size() < errorBodyLimit) {
      std::optional<std::string> data = co_await exchange_->next();
      if (cancelled_) co_return;
      if (!data) break;
      body += *data;
    }
    if (body.size() > errorBodyLimit) body.resize(errorBodyLimit);
    exchange_->cancel();
    // An undecodable body (a character cut at the limit included) counts as empty.
    const std::string text = text::isValidUtf8(body) ? body : std::string();
    ended_ = true;
    error_ = SpeechError::http(status, text::trimmed(exchange_->response().masked(text)));
  }

  void end(const HttpError& failure) {
    ended_ = true;
    switch (failure.kind) {
      case HttpErrorKind::none: error_.reset(); return;
      case HttpErrorKind::cancelled: error_.reset(); return;
      case HttpErrorKind::tookTooLong:
        error_ = SpeechError::transport("The text-to-speech service took too long to send the audio.");
        return;
      case HttpErrorKind::invalidUrl: error_ = SpeechError::stream("Could not build streaming URL."); return;
      case HttpErrorKind::invalidRequest:
      case HttpErrorKind::insecureCredentials: error_ = SpeechError::stream(failure.message); return;
      default: error_ = SpeechError::transport(failure.message); return;
    }
  }

  std::unique_ptr<HttpStream> exchange_;
  std::string pending_;
  std::optional<SpeechError> error_;
  bool ended_ = false;
  bool cancelled_ = false;
};

}  // namespace

std::unique_ptr<SpeechAudioStream> streamTTS(const ElevenLabsRequest& request, std::string_view baseURL,
                                             const std::string& apiKey, int optimizeStreamingLatency,
                                             HttpClient& http, std::chrono::milliseconds totalLimit) {
  if (apiKey.empty()) return std::make_unique<ServiceStream>(SpeechError::noAPIKey());
  const std::optional<std::string> url =
      ElevenLabsURLBuilder::streamTTSURL(baseURL, request.voiceID, request.outputFormat, optimizeStreamingLatency);
  if (!url) return std::make_unique<ServiceStream>(SpeechError::stream("Could not build streaming URL."));
  HttpRequest wire;
  wire.url = QUrl(QString::fromStdString(*url), QUrl::StrictMode);
  if (!wire.url.isValid()) return std::make_unique<ServiceStream>(SpeechError::stream("Could not build streaming URL."));
  wire.method = "POST";
  wire.headers = {{"Content-Type", "application/json"}, {"xi-api-key", apiKey}};
  wire.body = request.jsonBody();
  // This bounds the silence between signs of progress, the deadline the whole line; a slow but
  // steady answer is ended by the deadline alone.
  wire.timeout = requestTimeout;
  wire.deadline = totalLimit;
  wire.maxBodyBytes = maxAudioBytes;
  return std::make_unique<ServiceStream>(http, std::move(wire));
}

}  // namespace kestro::ElevenLabsService
