#include "app/llm/llm_completion_service.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "app/llm/managed_session_tokens.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "core/llm/brain_model.h"
#include "core/llm/chat_system_prompt.h"
#include "core/llm/managed_chat_request.h"
#include "core/text/text.h"
#include "core/tools/tool_catalog.h"

namespace kestro {
namespace {

constexpr std::string_view kEmptyMessage = "Message is empty.";

bool offersDocumentTool(const std::vector<ToolDefinition>& tools) {
  const std::string& name = ToolCatalog::createDocument().name;
  for (const ToolDefinition& tool : tools)
    if (tool.name == name) return true;
  return false;
}

}  // namespace

LLMCompletionService::LLMCompletionService(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      anthropic_({deps_.http, deps_.scheduler,
                  [keychain = &deps_.keychain] { keychain->forgetCached(KeychainStore::Slot::claudeBrain); },
                  deps_.documents}),
      managed_(deps_.http, deps_.session),
      batches_({deps_.http, deps_.scheduler, deps_.clock}),
      onDevice_(deps_.onDeviceModel) {}

QCoro::Task<LLMResult<std::string>> LLMCompletionService::claudeKey() {
  KeychainStore* keychain = &deps_.keychain;
  // The secret store may block (a locked keyring, D-Bus): read it off the main thread.
  QFuture<KeychainReadResult> reading =
      QtConcurrent::run([keychain] { return keychain->loadResult(KeychainStore::Slot::claudeBrain); });
  KeychainReadResult read = co_await reading;
  if (!read.isValue()) co_return LLMCompletionError::noAPIKey();
  std::string key = text::trimmed(read.value);
  if (key.empty()) co_return LLMCompletionError::noAPIKey();
  co_return key;
}

QCoro::Task<LLMResult<LLMReply>> LLMCompletionService::sendUserMessage(LLMRequest request, LLMCallOptions options) {
  request.userMessage = text::trimmed(request.userMessage);
  if (request.userMessage.empty()) co_return LLMCompletionError::decode(std::string(kEmptyMessage));
  if (deps_.settings.effectiveLLMAccessMode() == LLMAccessMode::kestroManaged)
    co_return co_await sendManaged(std::move(request), std::move(options));
  co_return co_await sendOwnKey(std::move(request), std::move(options.control));
}

QCoro::Task<LLMResult<LLMReply>> LLMCompletionService::sendManaged(LLMRequest request, LLMCallOptions options) {
  const ManagedSystemComposition composed = ManagedChatRequest::systemComposition(
      request.systemPromptOverride, request.cacheableContext, request.volatileContext);
  using Eligibility = QuotaFallbackPolicy::Eligibility;
  const QuotaFallbackPolicy& policy = options.quotaFallback;
  const bool mayFallBack =
      policy.eligibility == Eligibility::anyCall ||
      (policy.eligibility == Eligibility::toollessWithoutImage && request.tools.empty() && !request.image);
  // Kept for a possible on-device answer; the call itself takes the rest.
  std::vector<ChatTurn> history = mayFallBack && policy.includeHistory ? request.history : std::vector<ChatTurn>{};
  const std::string user = request.userMessage;
  TextDeltaCallback onTextDelta = request.onTextDelta;

  ManagedChatCall call;
  call.baseURL = deps_.settings.kestroAPIBaseURL();
  call.answerStyle = std::string(rawValue(deps_.settings.answerStyle()));
  call.userMessage = std::move(request.userMessage);
  call.history = std::move(request.history);
  call.tools = std::move(request.tools);
  call.cacheableContext = composed.cacheableContext;
  call.turnContext = std::move(request.turnContext);
  call.maxOutputTokens = request.maxOutputTokens;
  call.systemPromptOverride = composed.systemPromptOverride;
  call.toolChoice = request.toolChoice;
  call.modelRung = ManagedChatRequest::rungForModelID(request.modelOverride);
  call.requestTimeoutSeconds = request.requestTimeoutSeconds;
  call.image = std::move(request.image);
  call.onTextDelta = std::move(request.onTextDelta);

  LLMResult<LLMReply> reply = co_await managed_.send(std::move(call), options.control);
  if (reply || !reply.error().isManaged("quota_exceeded")) co_return reply;

  if (!mayFallBack || !onDevice_.isAvailable() || LLMCallControl::cancelled(options.control.get())) co_return reply;

  if (deps_.onQuotaFallback) deps_.onQuotaFallback();
  if (policy.onFallback) policy.onFallback();
  LLMResult<std::string> answer = co_await onDevice_.respond(std::move(history), user);
  if (!answer) co_return reply;  // the allowance error, not the on-device one
  if (onTextDelta) onTextDelta(*answer);
  co_return LLMReply{std::move(answer).value(), std::nullopt, {}, false};
}

QCoro::Task<LLMResult<LLMReply>> LLMCompletionService::sendOwnKey(LLMRequest request,
                                                                  std::shared_ptr<LLMCallControl> control) {
  const AppSettings& settings = deps_.settings;
  AnthropicMessagesCall call;
  call.system = request.systemPromptOverride ? *request.systemPromptOverride
                                             : ChatSystemPrompt::compose(settings.answerStyle(), request.cacheableContext);
  const std::string turn = text::trimmed(request.turnContext);
  call.user = turn.empty() ? request.userMessage : turn + "\n\n" + request.userMessage;

  LLMResult<std::string> key = co_await claudeKey();
  if (!key) co_return key.error();
  call.apiKey = std::move(key).value();

  const std::string model = request.modelOverride ? text::trimmed(*request.modelOverride) : std::string();
  call.model = model.empty() ? std::string(modelID(settings.brainModel())) : model;
  call.cloudDocumentSkills = settings.cloudDocumentSkillsEnabled() && offersDocumentTool(request.tools);
  call.baseURL = deps_.anthropicBaseURL;
  call.volatileSystem = std::move(request.volatileContext);
  call.history = std::move(request.history);
  call.maxTokens = request.maxOutputTokens;
  call.tools = std::move(request.tools);
  call.toolChoice = request.toolChoice;
  call.requestTimeoutSeconds = request.requestTimeoutSeconds;
  call.image = std::move(request.image);
  call.effort = std::move(request.effort);
  call.onTextDelta = std::move(request.onTextDelta);
  co_return co_await anthropic_.send(std::move(call), std::move(control));
}

QCoro::Task<LLMResult<LLMReply>> LLMCompletionService::sendBatchedUserMessage(BatchedRequest request,
                                                                              std::shared_ptr<LLMCallControl> control) {
  const std::string message = text::trimmed(request.userMessage);
  if (message.empty()) co_return LLMCompletionError::decode(std::string(kEmptyMessage));

  const AppSettings& settings = deps_.settings;
  if (settings.effectiveLLMAccessMode() == LLMAccessMode::bringYourOwnKey) {
    LLMResult<std::string> key = co_await claudeKey();
    if (key) {
      MessageBatchClient::Attempt attempt;
      attempt.baseURL = deps_.anthropicBaseURL;
      attempt.apiKey = std::move(key).value();
      const std::string model = request.modelOverride ? text::trimmed(*request.modelOverride) : std::string();
      attempt.params.model = model.empty() ? std::string(modelID(settings.brainModel())) : model;
      attempt.params.maxTokens = request.maxOutputTokens;
      attempt.params.system = request.systemPromptOverride ? *request.systemPromptOverride
                                                           : ChatSystemPrompt::compose(settings.answerStyle(), "");
      attempt.params.userMessage = message;
      attempt.params.effort = request.effort;
      attempt.maxWaitSeconds = request.maxWaitSeconds;
      attempt.pollIntervalSeconds = request.pollIntervalSeconds;
      std::optional<LLMReply> reply = co_await batches_.tryBatch(std::move(attempt), control);
      if (reply) co_return std::move(*reply);
    }
  }

  LLMRequest direct;
  direct.userMessage = request.userMessage;
  direct.maxOutputTokens = request.maxOutputTokens;
  direct.modelOverride = std::move(request.modelOverride);
  direct.systemPromptOverride = std::move(request.systemPromptOverride);
  direct.effort = std::move(request.effort);
  direct.requestTimeoutSeconds = kBatchFallbackTimeoutSeconds;
  LLMCallOptions options;
  options.control = std::move(control);
  co_return co_await sendUserMessage(std::move(direct), std::move(options));
}

QCoro::Task<LLMResult<LLMReply>> LLMCompletionService::sendTestPrompt(std::shared_ptr<LLMCallControl> control) {
  LLMRequest request;
  request.userMessage = std::string(kTestPrompt);
  request.maxOutputTokens = 32;
  request.requestTimeoutSeconds = 30;
  LLMCallOptions options;
  options.control = std::move(control);
  co_return co_await sendUserMessage(std::move(request), std::move(options));
}

}  // namespace kestro
