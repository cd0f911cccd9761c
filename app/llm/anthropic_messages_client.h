#pragma once
// One own-key model step: a streamed request to the Messages API, its event stream read as it
// arrives (text fragments reach the caller's callback before the reply ends) under a total
// deadline, and the rebuilt reply turned into an LLMReply. Nothing is retried here.
//
// Main thread, like the HttpClient it uses. The call may be abandoned through its
// LLMCallControl, which aborts the reply on the wire.

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/llm/llm_call_control.h"
#include "app/net/http_client.h"
#include "core/llm/chat_turn.h"
#include "core/llm/llm_reply.h"
#include "core/llm/llm_result.h"
#include "core/llm/llm_tool_choice.h"
#include "core/tools/tool_definition.h"

#include <nlohmann/json_fwd.hpp>

namespace kestro {

class CloudDocumentFiles;
class Scheduler;

// The arguments of one own-key call. The caller has trimmed the key, the user text and the model.
struct AnthropicMessagesCall {
  std::string baseURL;
  std::string model;
  std::string apiKey;
  std::string system;          // stable system text
  std::string volatileSystem;  // trimmed into a second system block
  std::vector<ChatTurn> history;
  std::string user;
  int maxTokens = 1024;
  std::vector<ToolDefinition> tools;
  LLMToolChoice toolChoice;
  double requestTimeoutSeconds = 60;  // the longest silence between received data
  std::optional<std::string> image;   // PNG or JPEG bytes
  std::optional<std::string> effort;
  bool cloudDocumentSkills = false;
  TextDeltaCallback onTextDelta;
};

class AnthropicMessagesClient {
 public:
  static constexpr double kTotalDeadlineSeconds = 600;

  struct Dependencies {
    HttpClient& http;
    Scheduler& scheduler;  // the total deadline
    // Drops the cached Claude key so that the next call reads the secret store again (after the
    // provider refused the key with 401 or 403).
    std::function<void()> forgetCachedKey;
    CloudDocumentFiles* documents = nullptr;  // optional
  };

  explicit AnthropicMessagesClient(Dependencies dependencies);

  QCoro::Task<LLMResult<LLMReply>> send(AnthropicMessagesCall call, std::shared_ptr<LLMCallControl> control = nullptr);

  // Reads one streamed request under the total deadline and answers the rebuilt reply object
  // ({"content","usage","stop_reason"?}). A stream still open at the deadline is aborted and
  // fails with the stall message.
  QCoro::Task<LLMResult<nlohmann::json>> streamedResponseObject(HttpRequest request, TextDeltaCallback onTextDelta,
                                                                double totalDeadlineSeconds,
                                                                std::shared_ptr<LLMCallControl> control = nullptr);

  // The three headers of every own-key request.
  static HttpHeaders headers(const std::string& apiKey);

 private:
  Dependencies deps_;
};

}  // namespace kestro
