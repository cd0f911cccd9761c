#pragma once
// Lets the caller of a model call abandon it: cancel() aborts the HTTP exchange in flight (so a
// superseded call stops generating, and billing, at once) and every later exchange of the same
// call fails before it is sent. The call then ends with a transport error of kind `cancelled`.
// Main thread only, like the HttpClient the calls use.
//
//   auto control = std::make_shared<LLMCallControl>();
//   auto reply = service.sendUserMessage(request, {.control = control});
//   ... a new ask arrives: control->cancel();

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

#include "app/net/http_client.h"
#include "core/llm/llm_completion_error.h"
#include "core/llm/llm_result.h"

namespace kestro {

class Scheduler;

class LLMCallControl {
 public:
  void cancel();
  bool isCancelled() const { return cancelled_; }
  // Runs `fn` once when the call is cancelled (at once when it already was): for a call that
  // waits on something other than an exchange or a sleep, so that it too ends on cancel().
  void onCancel(std::function<void()> fn);

  // True when `control` (may be null) was cancelled: the caller then sends nothing.
  static bool cancelled(const LLMCallControl* control) { return control != nullptr && control->cancelled_; }
  // The error a call ends with when its control was cancelled before an exchange started.
  static LLMCompletionError cancelledError();
  // The model-call error for a failed exchange (the HTTP layer's kind and sentence).
  static LLMCompletionError transportError(const HttpError& error);
  // An error read from `response` (its body, the service's message) made fit to quote: what
  // the request carried (the key, the bearer) masked by value, then every credential shape.
  static LLMCompletionError quoted(LLMCompletionError error, const HttpResponse& response);
  template <typename T>
  static LLMResult<T> quoted(LLMResult<T> result, const HttpResponse& response) {
    if (result) return result;
    return quoted(result.error(), response);
  }

  // Opens the request on `http` as an event stream (HttpClient::openEventStream), registered with
  // `control` (may be null) so that cancel() aborts it. Callers check `cancelled` first. The
  // caller keeps the stream and unregisters it with `release` before destroying it.
  static std::unique_ptr<HttpStream> openEventStream(HttpClient& http, HttpRequest request, std::size_t maxEventBytes,
                                                     LLMCallControl* control);
  static void release(LLMCallControl* control, const HttpStream* stream);
  // Sends the request and collects the whole body, abortable through `control` (may be null).
  static QCoro::Task<HttpResponse> send(HttpClient& http, HttpRequest request, std::shared_ptr<LLMCallControl> control);

  // Waits `seconds` on `scheduler`; cancelling `control` (may be null) ends the wait early.
  // Answers false when the wait was cut short by a cancel.
  static QCoro::Task<bool> sleep(Scheduler& scheduler, double seconds, std::shared_ptr<LLMCallControl> control);

 private:
  static std::unique_ptr<HttpStream> follow(std::unique_ptr<HttpStream> stream, LLMCallControl* control);

  bool cancelled_ = false;
  HttpStream* stream_ = nullptr;   // the exchange running now; not owned
  std::function<void()> wake_;     // ends the wait running now
  std::vector<std::function<void()>> onCancel_;
};

}  // namespace kestro
