/*
 * Runs an HTTP exchange as a coroutine and lends its stream to a shared object, so that cancel()
 * can reach it during the wait.
 */
#include "app/account/request_cancellation.h"

namespace kestro {

void RequestCancellation::cancel() {
  cancelled_ = true;
  if (stream_ != nullptr) stream_->cancel();
}

QCoro::Task<HttpResponse> RequestCancellation::send(HttpClient& http, HttpRequest request,
                                                    std::shared_ptr<RequestCancellation> cancellation) {
  std::unique_ptr<HttpStream> stream = http.open(std::move(request));
  if (cancellation) {
    cancellation->stream_ = stream.get();
    // A cancel() made before this point found no stream to stop, so its flag is applied here.
    if (cancellation->cancelled_) stream->cancel();
  }
  std::string body;
  while (std::optional<std::string> chunk = co_await stream->next()) body += *chunk;
  // A later send() may have put its own stream here; that one must stay.
  if (cancellation && cancellation->stream_ == stream.get()) cancellation->stream_ = nullptr;
  HttpResponse response = stream->response();
  response.body = std::move(body);
  co_return response;
}

}  // namespace kestro
