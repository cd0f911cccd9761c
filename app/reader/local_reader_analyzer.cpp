/*
 * Turns a text and a query into one model request, prices the reply and parses it into an
 * analysis. A failed call and an unusable reply both leave through LocalAnalysisError, whose
 * variant keeps the two apart.
 */
#include "app/reader/local_reader_analyzer.h"

#include "app/llm/llm_completion_service.h"
#include "app/reader/reader_spend.h"
#include "app/settings/app_settings.h"
#include "core/llm/brain_model.h"
#include "core/reader/reader_prompts.h"

namespace kestro {

std::string LocalAnalysisError::description() const {
  if (const auto* model = std::get_if<LLMCompletionError>(&cause)) return model->errorDescription();
  return std::get<ArticleReaderError>(cause).description();
}

namespace LocalReaderAnalyzer {

// The strings are taken by value because both are read again after the co_await; the services are
// references and must outlive the task.
QCoro::Task<ValueOrError<ReaderAnalysis, LocalAnalysisError>> analyze(std::string text, std::string query,
                                                                      Services services) {
  const bool managed = services.settings.effectiveLLMAccessMode() == LLMAccessMode::kestroManaged;
  LLMRequest request;
  request.userMessage = userMessage(query, clip(text, query, kClipLimit));
  request.systemPromptOverride = ReaderPrompts::localAnalysisSystem();
  request.maxOutputTokens = kMaxOutputTokens;
  request.requestTimeoutSeconds = kRequestTimeoutSeconds;
  // Exactly one of the two is set: a fixed model on the managed account, or an effort for the
  // model the user's settings choose.
  if (managed) {
    request.modelOverride = std::string(kManagedModelID);
  } else {
    request.effort = std::string(kOwnKeyEffort);
  }
  LLMCallOptions options;
  options.quotaFallback.includeHistory = false;
  const LLMResult<LLMReply> reply = co_await services.llm.sendUserMessage(std::move(request), std::move(options));
  if (!reply) co_return LocalAnalysisError{reply.error()};
  if (reply->usage) ReaderSpend::record(services.settings, services.spend, *reply->usage);
  // Parsed against the whole text, not the clipped one the model was sent.
  std::optional<ReaderAnalysis> analysis = parse(reply->text, text, query);
  if (!analysis) co_return LocalAnalysisError{ArticleReaderError::message(std::string(kNoUsablePhrases))};
  co_return std::move(*analysis);
}

}  // namespace LocalReaderAnalyzer

}  // namespace kestro
