/*
 * Sends one Messages API call over HTTPS and answers with a reply or a completion error. send
 * checks the address, builds the JSON body and hands the request to streamedResponseObject, which
 * feeds the event stream to a reader chunk by chunk, passes text on as it arrives and answers with
 * the assembled object. send then has any produced documents saved and adds a note about them to
 * the reply. The caller's control can cancel the exchange and a deadline guard limits its total
 * time; both are detached from the stream before it is destroyed.
 */
#include "app/llm/anthropic_messages_client.h"

#include <QUrl>

#include <cmath>

#include "app/base/scheduler.h"
#include "app/llm/cloud_document_files.h"
#include "core/json/json.h"
#include "core/llm/anthropic_messages_request.h"
#include "core/llm/anthropic_reply_reader.h"
#include "core/llm/anthropic_stream_assembler.h"
#include "core/llm/cloud_document_skills.h"
#include "core/llm/llm_url_builder.h"

#include <nlohmann/json.hpp>

namespace kestro {
namespace {

// The transport's own deadline for a reply: a minute past the reply's total deadline, which ends
// it first and says so in the model's words; this one holds should that guard not.
constexpr std::chrono::seconds kReplyTransportDeadline{static_cast<long long>(AnthropicMessagesClient::kTotalDeadlineSeconds) + 60};

using Json = nlohmann::json;

std::chrono::milliseconds millis(double seconds) {
  // Written as a negation so that NaN gives zero too, like negative values. The cap below keeps
  // huge or infinite values within range for the conversion: 1.5 s gives 1500 ms, infinity gives
  // 1e12 ms.
  if (!(seconds > 0)) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(static_cast<long long>(std::llround(std::min(seconds, 1e9) * 1000.0)));
}

// Aborts the exchange when the total deadline passes; cancelled with the guard.
struct DeadlineState {
  // Not owned. Null once the guard is gone, so a callback that still runs has nothing to cancel.
  HttpStream* stream = nullptr;
  bool passed = false;
};

// The state is shared with the scheduled callback, so it stays valid even if the callback outlives
// the guard. Copying is ruled out because the destructor of a copy would disarm the shared
// deadline.
class DeadlineGuard {
 public:
  DeadlineGuard(Scheduler& scheduler, double seconds, HttpStream* stream) : state_(std::make_shared<DeadlineState>()) {
    state_->stream = stream;
    work_ = scheduler.after(seconds, [state = state_] {
      // Set before the cancel, so that code woken by it already finds passed() true and can tell a
      // timeout from other endings.
      state->passed = true;
      if (state->stream != nullptr) state->stream->cancel();
    });
  }
  ~DeadlineGuard() {
    state_->stream = nullptr;
    work_.cancel();
  }
  DeadlineGuard(const DeadlineGuard&) = delete;
  DeadlineGuard& operator=(const DeadlineGuard&) = delete;
  bool passed() const { return state_->passed; }

 private:
  std::shared_ptr<DeadlineState> state_;
  ScheduledWork work_;
};

// A streamed body that stopped with a broken connection after a success head: the reply was
// cut off, which callers know as a dropped stream.
bool isCutOff(const HttpError& error) {
  return error.kind == HttpErrorKind::connectionFailed || error.kind == HttpErrorKind::network;
}

}  // namespace

AnthropicMessagesClient::AnthropicMessagesClient(Dependencies dependencies) : deps_(std::move(dependencies)) {}

HttpHeaders AnthropicMessagesClient::headers(const std::string& apiKey) {
  return {{"Content-Type", "application/json"},
          {"x-api-key", apiKey},
          {"anthropic-version", std::string(AnthropicMessagesRequest::apiVersion)}};
}

QCoro::Task<LLMResult<Json>> AnthropicMessagesClient::streamedResponseObject(HttpRequest request,
                                                                             TextDeltaCallback onTextDelta,
                                                                             double totalDeadlineSeconds,
                                                                             std::shared_ptr<LLMCallControl> control) {
  if (LLMCallControl::cancelled(control.get())) co_return LLMCallControl::cancelledError();
  // An event holds one JSON object of the API: it gets the JSON answers' bound.
  std::unique_ptr<HttpStream> stream =
      LLMCallControl::openEventStream(deps_.http, std::move(request), kJsonAnswerMaxBytes, control.get());
  struct Release {
    LLMCallControl* control;
    HttpStream* stream;
    ~Release() { LLMCallControl::release(control, stream); }
  } release{control.get(), stream.get()};
  // Declared last, so destroyed first: the guard lets go of the stream, then Release detaches it
  // from the control, and only then is the stream itself freed. Another order of declarations
  // would leave a bare pointer to a dead stream.
  DeadlineGuard deadline(deps_.scheduler, totalDeadlineSeconds, stream.get());
  const auto stalled = [&] {
    return LLMCompletionError::decode(AnthropicStream::stallMessage(std::llround(totalDeadlineSeconds)));
  };

  if (!co_await stream->head()) {
    // Asked before the transport error here and after both read loops: the deadline ends the
    // stream by cancelling it, which would otherwise be reported as something other than a stall.
    if (deadline.passed()) co_return stalled();
    co_return LLMCallControl::transportError(stream->response().error);
  }
  const int status = stream->response().status;
  if (status < 200 || status > 299) {
    AnthropicErrorBodyReader body;
    while (std::optional<std::string> chunk = co_await stream->next())
      if (!body.feed(*chunk)) break;
    if (deadline.passed()) co_return stalled();
    const HttpError& error = stream->response().error;
    // A transport error counts only when the stream has finished. If the reader had enough and
    // left the loop early, the HTTP status and the text read so far make the error.
    if (stream->isFinished() && error.kind != HttpErrorKind::none) co_return LLMCallControl::transportError(error);
    co_return LLMCallControl::quoted(LLMCompletionError::http(status, body.finish()), stream->response());
  }

  AnthropicSSEReader reader;
  while (std::optional<std::string> chunk = co_await stream->next()) {
    if (auto error = reader.feed(*chunk, onTextDelta)) co_return LLMCallControl::quoted(*error, stream->response());
  }
  if (deadline.passed()) co_return stalled();
  const HttpError& error = stream->response().error;
  // A cut-off connection is not returned here but goes on to finish, which judges by the events
  // received so far; other transport errors are reported as they are.
  if (error.kind != HttpErrorKind::none && !isCutOff(error)) co_return LLMCallControl::transportError(error);
  co_return LLMCallControl::quoted(reader.finish(onTextDelta), stream->response());
}

QCoro::Task<LLMResult<LLMReply>> AnthropicMessagesClient::send(AnthropicMessagesCall call,
                                                               std::shared_ptr<LLMCallControl> control) {
  const std::string address = LLMURLBuilder::anthropicMessagesURL(call.baseURL);
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  // Only https with a host is accepted, and this comes before the request is built, so the API key
  // is never put into a plain http request.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
    co_return LLMCompletionError::invalidURL(call.baseURL);

  AnthropicMessagesParams params;
  params.model = call.model;
  params.system = call.system;
  params.volatileSystem = call.volatileSystem;
  params.history = std::move(call.history);
  params.user = call.user;
  params.maxTokens = call.maxTokens;
  params.tools = std::move(call.tools);
  params.toolChoice = call.toolChoice;
  // Points into call.image, which must therefore stay untouched until the body has been built
  // below.
  params.image = call.image ? &*call.image : nullptr;
  params.effort = call.effort;
  params.cloudDocumentSkills = call.cloudDocumentSkills;

  HttpRequest request;
  request.url = url;
  request.method = "POST";
  request.headers = headers(call.apiKey);
  request.body = json::canonical(AnthropicMessagesRequest::body(params));
  request.timeout = millis(call.requestTimeoutSeconds);
  request.deadline = kReplyTransportDeadline;
  call.image.reset();  // the body holds it now

  LLMResult<Json> object =
      co_await streamedResponseObject(std::move(request), call.onTextDelta, kTotalDeadlineSeconds, control);
  if (!object) {
    const LLMCompletionError& error = object.error();
    // Only a refused key is forgotten: 401 and 403 call the callback, if one is set, while a 500
    // leaves the cached key alone.
    if (error.kind == LLMCompletionError::Kind::http && (error.status == 401 || error.status == 403) &&
        deps_.forgetCachedKey)
      deps_.forgetCachedKey();
    co_return error;
  }

  // Stays empty unless skills were asked for, a document store is present and the content names
  // produced files. The files are looked up before the object is moved into the reply, since
  // content is an iterator into it.
  std::string note;
  if (call.cloudDocumentSkills && deps_.documents != nullptr) {
    auto content = object->find("content");
    if (content != object->end()) {
      std::vector<CloudDocumentSkills::ProducedFile> files = CloudDocumentSkills::producedFiles(*content);
      if (!files.empty()) note = co_await deps_.documents->saveAndDescribe(std::move(files), call.apiKey, call.baseURL);
    }
  }
  co_return AnthropicReplyReader::streamedReply(std::move(*object), note);
}

}  // namespace kestro
