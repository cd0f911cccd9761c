/*
 * Turns the window in front into a ScreenSummary in one pass: check for secure input, gather
 * sources, build one request, parse the reply. The sources are optional on their own, and only the
 * lack of both ends the run early. The access mode is read after gathering and decides whether the
 * picture survives and which request fields are set. summarizeFrontmost wraps summarize and
 * flattens its error into a sentence.
 */
#include "app/reader/frontmost_window_summarizer.h"

#include "app/automation/ax_controller.h"
#include "app/automation/screen_region_capture.h"
#include "app/llm/llm_completion_service.h"
#include "app/reader/page_text_reader.h"
#include "app/reader/reader_spend.h"
#include "app/settings/app_settings.h"
#include "core/reader/reader_prompts.h"
#include "platform/screen_capture.h"
#include "platform/workspace.h"

namespace kestro {

std::string WindowSummaryError::description() const {
  if (const auto* model = std::get_if<LLMCompletionError>(&cause)) return model->errorDescription();
  return std::get<ScreenSummarizerError>(cause).description();
}

QCoro::Task<ValueOrError<ScreenSummary, WindowSummaryError>> FrontmostWindowSummarizer::summarize() {
  using Kind = ScreenSummarizerError::Kind;
  // This comes before the window is looked at, so neither its text nor its picture is taken while
  // a password entry is active.
  if (services_.screenCapture.isSecureInputActive()) co_return WindowSummaryError{ScreenSummarizerError{Kind::secureInputActive}};

  const std::optional<AXController::WindowFrame> focused = services_.ax.focusedWindowFrame();
  const std::optional<platform::RunningApplication> front = services_.workspace.frontmostApplication();
  // With a focused window its appName is used even if empty; the frontmost application's name
  // serves only when there is no window frame. An empty result becomes kUnnamedSource.
  std::string sourceName = focused ? focused->appName : front && !front->name.empty() ? front->name : std::string();
  if (sourceName.empty()) sourceName = std::string(WindowSummary::kUnnamedSource);
  // Its first use may ask the user, in the desktop's own dialog.
  const std::optional<std::string> unready = co_await services_.regionCapture.prepare();
  const bool canCapture = !unready;

  std::optional<std::string> screenshot;
  // A failed capture or encoding just leaves screenshot unset; page text alone can still carry the
  // summary.
  if (canCapture && focused) {
    if (auto native = services_.regionCapture.captureNative(focused->frame, false, false))
      if (auto encoded = ScreenRegionCapture::encodeForModel(native->image, native->region))
        screenshot = encoded->imageData.toStdString();
  }
  std::optional<std::string> pageText = co_await services_.pageText.frontmostPageText(WindowSummary::kMaxPageCharacters);

  const bool ownKey = services_.settings.effectiveLLMAccessMode() == LLMAccessMode::bringYourOwnKey;
  if (!ownKey) screenshot.reset();  // the managed chat never carries a picture
  // canCapture tells two failures apart: on the user's own key, a capture that was ready but
  // failed gives nothingToSummarize, one that was not ready gives needsScreenRecording.
  if (!screenshot && !pageText) co_return WindowSummaryError{ScreenSummarizerError::withoutSources(ownKey, canCapture)};

  LLMRequest request;
  // Built after the managed reset and before the move into request.image, so has_value() matches
  // what is really sent.
  request.userMessage = WindowSummary::userMessage(sourceName, pageText, screenshot.has_value());
  request.systemPromptOverride = ReaderPrompts::windowSummarySystem();
  request.maxOutputTokens = WindowSummary::kMaxOutputTokens;
  request.requestTimeoutSeconds = WindowSummary::kRequestTimeoutSeconds;
  if (ownKey) {
    request.effort = std::string(WindowSummary::kOwnKeyEffort);
    request.image = std::move(screenshot);
  } else {
    request.modelOverride = std::string(WindowSummary::kManagedModelID);
  }
  LLMCallOptions options;
  options.quotaFallback.includeHistory = false;
  const LLMResult<LLMReply> reply = co_await services_.llm.sendUserMessage(std::move(request), std::move(options));
  if (!reply) co_return WindowSummaryError{reply.error()};
  // Recorded before parsing, so the spend does not depend on what the reply's text holds.
  if (reply->usage) ReaderSpend::record(services_.settings, services_.spend, *reply->usage);
  WindowSummary::Reply parsed = WindowSummary::parseReply(reply->text);
  co_return ScreenSummary{std::move(parsed.spoken), std::move(parsed.written), std::move(sourceName)};
}

QCoro::Task<std::variant<ScreenSummary, std::string>> FrontmostWindowSummarizer::summarizeFrontmost() {
  ValueOrError<ScreenSummary, WindowSummaryError> result = co_await summarize();
  if (!result) co_return result.error().description();
  co_return std::move(result).value();
}

}  // namespace kestro
