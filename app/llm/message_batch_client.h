#pragma once
// Unattended work that can wait asks the model through a one-request message batch: create the
// batch, poll it until it has ended or the longest wait passes, read its single result. Every
// failure on the way answers "no reply", and the caller then asks the same question directly.
//
// A batch the call gives up on before it has ended is cancelled on the provider's side, so it
// stops running (and being billed) while the direct call answers. The API key goes only to the
// API's own host: a results address on any other host, or not on https, is not fetched.
//
// Main thread, like the HttpClient it uses.

#include <QCoro/QCoroTask>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>

#include "app/llm/llm_call_control.h"
#include "app/net/http_client.h"
#include "core/llm/llm_reply.h"
#include "core/llm/llm_result.h"
#include "core/llm/message_batch.h"

#include <nlohmann/json_fwd.hpp>

namespace kestro {

class Clock;
class Scheduler;

class MessageBatchClient {
 public:
  static constexpr double kRequestTimeoutSeconds = 45;
  static constexpr double kCancelTimeoutSeconds = 10;

  struct Dependencies {
    HttpClient& http;
    Scheduler& scheduler;  // the pause between status requests
    const Clock& clock;    // the longest wait
  };

  struct Attempt {
    std::string baseURL;  // the Messages API's base address
    std::string apiKey;   // trimmed, not blank
    MessageBatch::Params params;
    double maxWaitSeconds = 300;
    double pollIntervalSeconds = 5;
  };

  explicit MessageBatchClient(Dependencies dependencies);

  // The batch's reply, or nothing when the call should fall back to a direct call.
  QCoro::Task<std::optional<LLMReply>> tryBatch(Attempt attempt, std::shared_ptr<LLMCallControl> control = nullptr);

  // One request to a batch endpoint: the JSON object answered, `http` with the whole body for
  // another status, decode "Malformed batch response." for JSON that is not an object.
  QCoro::Task<LLMResult<nlohmann::json>> batchJSON(QUrl url, std::string apiKey, std::string method,
                                                   std::optional<std::string> body,
                                                   std::shared_ptr<LLMCallControl> control);

 private:
  QCoro::Task<void> cancelBatch(QUrl batchURL, std::string apiKey);

  Dependencies deps_;
};

}  // namespace kestro
