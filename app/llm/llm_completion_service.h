#pragma once
// Every language-model request of the application goes through this service. Its common entry
// `sendUserMessage` checks the ask, takes the managed account or the user's own Anthropic key by
// the access mode in force, prepares what that transport needs, and on the managed account lets
// the on-device model answer when the monthly allowance is used up. Unattended work uses
// `sendBatchedUserMessage` (a message batch, falling back to the common entry). The transports
// are reachable too, for the few callers that need one directly.
//
// The service keeps no state between calls. It lives on the main thread with the HttpClient it
// uses; text fragments reach the caller's callback there, as they arrive. Errors are values:
// every call answers an LLMReply or an LLMCompletionError.
//
//   LLMRequest ask{.userMessage = "What's on my calendar?", .history = turns, .maxOutputTokens = 8000,
//                  .requestTimeoutSeconds = 120, .onTextDelta = showInCaption};
//   auto control = std::make_shared<LLMCallControl>();   // cancel() when the ask is superseded
//   LLMResult<LLMReply> reply = co_await service.sendUserMessage(std::move(ask), {.control = control});

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/llm/anthropic_messages_client.h"
#include "app/llm/llm_request.h"
#include "app/llm/llm_call_control.h"
#include "app/llm/managed_chat_client.h"
#include "app/llm/message_batch_client.h"
#include "app/llm/on_device_brain.h"
#include "core/llm/chat_turn.h"
#include "core/llm/llm_reply.h"
#include "core/llm/llm_result.h"
#include "core/llm/llm_tool_choice.h"
#include "core/llm/llm_url_builder.h"
#include "core/tools/tool_definition.h"

namespace kestro {

class AppSettings;
class CloudDocumentFiles;
class Clock;
class KeychainStore;
class ManagedSessionTokens;
class Scheduler;

namespace platform {
class OnDeviceModel;
}

// When a managed call fails because the monthly allowance is used up, the on-device model may
// answer instead, in plain conversation.
struct QuotaFallbackPolicy {
  enum class Eligibility {
    toollessWithoutImage,  // only a call that offered no tools and attached no image (the default)
    anyCall,               // also a call with tools: the answer simply calls none
    never,
  };
  Eligibility eligibility = Eligibility::toollessWithoutImage;
  // The on-device model sees the call's history (default) or only the user's words.
  bool includeHistory = true;
  // Called just before the on-device model is asked (after the service-wide hook).
  std::function<void()> onFallback;
};

struct LLMCallOptions {
  std::shared_ptr<LLMCallControl> control;  // cancel() abandons the call and aborts its reply
  QuotaFallbackPolicy quotaFallback;
};

// One unattended ask for a message batch.
struct BatchedRequest {
  std::string userMessage;
  int maxOutputTokens = 1024;
  std::optional<std::string> modelOverride;
  std::optional<std::string> systemPromptOverride;
  std::optional<std::string> effort;
  double maxWaitSeconds = 300;      // measured from the batch's creation
  double pollIntervalSeconds = 5;
};

class LLMCompletionService {
 public:
  static constexpr std::string_view kTestPrompt = "Reply with exactly the single word: pong";
  static constexpr double kBatchFallbackTimeoutSeconds = 30;

  struct Dependencies {
    AppSettings& settings;
    KeychainStore& keychain;
    HttpClient& http;
    ManagedSessionTokens& session;
    platform::OnDeviceModel& onDeviceModel;
    Scheduler& scheduler;  // the stream deadline and the batch polls
    const Clock& clock;
    std::string anthropicBaseURL = std::string(LLMURLBuilder::anthropicPublicBase);
    CloudDocumentFiles* documents = nullptr;
    // Called whenever the on-device model stands in for the managed one (the application posts
    // its quota-fallback event here).
    std::function<void()> onQuotaFallback;
  };

  explicit LLMCompletionService(Dependencies dependencies);

  // The common entry of every interactive model step.
  QCoro::Task<LLMResult<LLMReply>> sendUserMessage(LLMRequest request, LLMCallOptions options = {});
  // One unattended ask through a message batch; the direct call of the common entry answers
  // whenever a batch is not possible or fails on the way.
  QCoro::Task<LLMResult<LLMReply>> sendBatchedUserMessage(BatchedRequest request,
                                                          std::shared_ptr<LLMCallControl> control = nullptr);
  // One tiny call on the access mode in force, for the connection test.
  QCoro::Task<LLMResult<LLMReply>> sendTestPrompt(std::shared_ptr<LLMCallControl> control = nullptr);

  // The user's own Claude key from the secret store, trimmed; noAPIKey when it is missing,
  // unreadable or blank. Read off the main thread.
  QCoro::Task<LLMResult<std::string>> claudeKey();

  AnthropicMessagesClient& anthropic() { return anthropic_; }
  ManagedChatClient& managed() { return managed_; }
  MessageBatchClient& batches() { return batches_; }
  OnDeviceBrain& onDeviceBrain() { return onDevice_; }

 private:
  QCoro::Task<LLMResult<LLMReply>> sendManaged(LLMRequest request, LLMCallOptions options);
  QCoro::Task<LLMResult<LLMReply>> sendOwnKey(LLMRequest request, std::shared_ptr<LLMCallControl> control);

  Dependencies deps_;
  AnthropicMessagesClient anthropic_;
  ManagedChatClient managed_;
  MessageBatchClient batches_;
  OnDeviceBrain onDevice_;
};

}  // namespace kestro
