#include "app/llm/llm_call_control.h"

#include <QPointer>
#include <QTimer>

#include <utility>

#include "app/base/scheduler.h"

namespace kestro {

void LLMCallControl::cancel() {
  cancelled_ = true;
  if (stream_ != nullptr) stream_->cancel();
  if (wake_) {
    auto wake = std::move(wake_);
    wake_ = nullptr;
    wake();
  }
  for (const std::function<void()>& fn : std::exchange(onCancel_, {})) fn();
}

void LLMCallControl::onCancel(std::function<void()> fn) {
  if (cancelled_) {
    fn();
    return;
  }
  onCancel_.push_back(std::move(fn));
}

LLMCompletionError LLMCallControl::cancelledError() {
  return LLMCompletionError::transport(LLMCompletionError::Transport::cancelled, "The request was cancelled.");
}

LLMCompletionError LLMCallControl::transportError(const HttpError& error) {
  using T = LLMCompletionError::Transport;
  T kind = T::other;
  switch (error.kind) {
    case HttpErrorKind::timedOut:
    case HttpErrorKind::tookTooLong: kind = T::timedOut; break;
    case HttpErrorKind::cancelled: kind = T::cancelled; break;
    case HttpErrorKind::hostNotFound: kind = T::hostNotFound; break;
    case HttpErrorKind::connectionFailed: kind = T::connectionFailed; break;
    case HttpErrorKind::tlsFailed: kind = T::tlsFailed; break;
    case HttpErrorKind::redirectRefused:
    case HttpErrorKind::tooManyRedirects: kind = T::redirectRefused; break;
    case HttpErrorKind::insecureCredentials: kind = T::insecureCredentials; break;
    default: break;
  }
  return LLMCompletionError::transport(kind, error.message);
}

LLMCompletionError LLMCallControl::quoted(LLMCompletionError error, const HttpResponse& response) {
  if (!error.text.empty()) error.text = response.masked(error.text);
  return error;
}

std::unique_ptr<HttpStream> LLMCallControl::openEventStream(HttpClient& http, HttpRequest request,
                                                            std::size_t maxEventBytes, LLMCallControl* control) {
  return follow(http.openEventStream(std::move(request), maxEventBytes), control);
}

std::unique_ptr<HttpStream> LLMCallControl::follow(std::unique_ptr<HttpStream> stream, LLMCallControl* control) {
  if (control != nullptr) {
    if (control->cancelled_)
      stream->cancel();
    else
      control->stream_ = stream.get();
  }
  return stream;
}

void LLMCallControl::release(LLMCallControl* control, const HttpStream* stream) {
  if (control != nullptr && control->stream_ == stream) control->stream_ = nullptr;
}

QCoro::Task<HttpResponse> LLMCallControl::send(HttpClient& http, HttpRequest request,
                                               std::shared_ptr<LLMCallControl> control) {
  if (cancelled(control.get())) {
    HttpResponse response;
    response.error = {HttpErrorKind::cancelled, "The request was cancelled."};
    co_return response;
  }
  std::unique_ptr<HttpStream> stream = follow(http.open(std::move(request)), control.get());
  std::string body = co_await stream->rest();
  release(control.get(), stream.get());
  HttpResponse response = stream->response();
  response.body = std::move(body);
  co_return response;
}

namespace {

// One wait: resumed once, by the scheduler or by a cancel, always from the event loop (never
// inside the scheduler's or the canceller's own call), and never after its coroutine is gone.
struct SleepState {
  std::coroutine_handle<> handle;
  bool done = false;
  bool cutShort = false;

  static void finish(const std::shared_ptr<SleepState>& state, bool cutShort) {
    if (state->done) return;
    state->done = true;
    state->cutShort = cutShort;
    QTimer::singleShot(0, [state] {
      if (state->handle) std::exchange(state->handle, nullptr).resume();
    });
  }
};

struct SleepAwaiter {
  Scheduler& scheduler;
  double seconds;
  LLMCallControl* control;
  std::function<void()>* wake;
  std::shared_ptr<SleepState> state = std::make_shared<SleepState>();
  ScheduledWork work;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    state->handle = handle;
    work = scheduler.after(seconds, [state = state] { SleepState::finish(state, false); });
    if (wake != nullptr) *wake = [state = state] { SleepState::finish(state, true); };
  }
  bool await_resume() {
    if (wake != nullptr) *wake = nullptr;
    return !state->cutShort;
  }
  ~SleepAwaiter() {
    state->handle = nullptr;
    work.cancel();
  }
};

}  // namespace

QCoro::Task<bool> LLMCallControl::sleep(Scheduler& scheduler, double seconds, std::shared_ptr<LLMCallControl> control) {
  if (cancelled(control.get())) co_return false;
  // A named awaiter: a braced temporary inside a co_await expression is not safe with every
  // compiler we build with.
  SleepAwaiter wait{scheduler, seconds, control.get(), control ? &control->wake_ : nullptr, std::make_shared<SleepState>(), {}};
  const bool ranOut = co_await wait;
  co_return ranOut;
}

}  // namespace kestro
