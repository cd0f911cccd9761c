#pragma once
// Lets one coroutine abort an HTTP exchange that another coroutine is waiting on: the session
// store voids a refresh in flight this way when a sign-in, a sign-out or a pasted token
// overtakes it. Main thread only, like the HttpClient it works with.

#include <qcoro/qcorotask.h>

#include <memory>

#include "app/net/http_client.h"

namespace kestro {

class RequestCancellation {
 public:
  // Aborts the exchange running now, and any started later with this object; the waiting
  // coroutine then sees the error `cancelled`.
  void cancel();
  bool isCancelled() const { return cancelled_; }

  // Sends `request` like HttpClient::send, abortable through `cancellation` (may be null).
  static QCoro::Task<HttpResponse> send(HttpClient& http, HttpRequest request,
                                        std::shared_ptr<RequestCancellation> cancellation);

 private:
  bool cancelled_ = false;
  HttpStream* stream_ = nullptr;  // the exchange running now; not owned
};

}  // namespace kestro
