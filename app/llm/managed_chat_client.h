#pragma once
// One managed model step: a POST of the chat request to the account service with the account's
// bearer token, read as one JSON reply or, when the caller wants text as it is produced, as an
// event stream. When the service says the session is not authenticated, the session is renewed
// once and the request sent once more, with the same request id on every attempt.
//
// The bearer token goes only over https, except to this machine (development and tests). An
// image larger than the service accepts fails the call before anything is sent, so a question
// about the screen is never answered without its screenshot.
//
// Main thread, like the HttpClient it uses; abandoned through its LLMCallControl.

#include <QCoro/QCoroTask>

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

namespace kestro {

class ManagedSessionTokens;

struct ManagedChatCall {
  std::string baseURL;                  // the account service's address setting, as set
  std::string answerStyle = "balanced"; // the raw value in force
  std::string userMessage;
  std::vector<ChatTurn> history;
  std::vector<ToolDefinition> tools;
  std::string cacheableContext;  // composed
  std::string turnContext;
  int maxOutputTokens = 1024;
  std::optional<std::string> systemPromptOverride;  // composed
  LLMToolChoice toolChoice;
  std::string modelRung = "haiku";
  double requestTimeoutSeconds = 60;
  std::optional<std::string> image;  // PNG or JPEG bytes
  TextDeltaCallback onTextDelta;     // given: the call is streamed
};

class ManagedChatClient {
 public:
  static constexpr double kMinimumTimeoutSeconds = 45;
  static constexpr double kMinimumStreamTimeoutSeconds = 120;

  ManagedChatClient(HttpClient& http, ManagedSessionTokens& session);

  QCoro::Task<LLMResult<LLMReply>> send(ManagedChatCall call, std::shared_ptr<LLMCallControl> control = nullptr);

  // A streamed request's outcome: the reply, or none when the service answered a status outside
  // 200...299 (its body unread; the caller sends the request again without streaming).
  struct StreamOutcome {
    std::optional<LLMReply> reply;
  };
  QCoro::Task<LLMResult<StreamOutcome>> consumeStream(HttpRequest request, TextDeltaCallback onTextDelta,
                                                      std::shared_ptr<LLMCallControl> control);

 private:
  QCoro::Task<LLMResult<LLMReply>> answer(HttpResponse response, HttpRequest base, std::string trimmedBase,
                                          std::shared_ptr<LLMCallControl> control);
  QCoro::Task<LLMResult<LLMReply>> refreshAndRetry(std::string code, std::string message, HttpRequest base,
                                                   std::string trimmedBase, std::shared_ptr<LLMCallControl> control);

  HttpClient& http_;
  ManagedSessionTokens& session_;
};

}  // namespace kestro
