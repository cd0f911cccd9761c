/*
 * Builds the functions through which background runs and screen watches reach the model service,
 * the tool list, the logs, the spend ledger, the coding agent, the memory database and the screen.
 * A factory returns a closure that does its work when called, so making one has no effect on the
 * outside. Those built on the completion service hold it by reference, and it has to outlive them;
 * the others find shared objects or open what they need at call time. The two screen functions
 * share one set of capture objects, made on first use. Several closures turn a failure into an
 * empty result, so the run that called them decides what it means.
 */
#include "app/threads/background_services.h"

#include <QGuiApplication>

#include <mutex>

#include "app/automation/screen_region_capture.h"
#include "app/llm/llm_completion_service.h"
#include "app/logs/receipt_log.h"
#include "app/memory/memory_feature_flags.h"
#include "app/settings/app_settings.h"
#include "app/settings/spend_ledger_store.h"
#include "app/workspace/coding_agent_engine.h"
#include "core/guides/screen_watch.h"
#include "core/memory/memory_context_builder.h"
#include "core/memory/memory_store.h"
#include "core/text/text.h"
#include "core/threads/background_prompts.h"
#include "core/threads/background_run.h"
#include "core/threads/screen_watch_run.h"
#include "core/tools/offered_tools.h"
#include "core/tools/runtime_tool_registry.h"
#include "platform/screen_capture.h"
#include "platform/screens.h"

namespace kestro {

// Copies the values out, so a run holding the result is unaffected by later changes to the
// settings unless it asks for them again.
BackgroundSettings BackgroundSettings::from(const AppSettings& settings) {
  BackgroundSettings s;
  s.accessMode = settings.effectiveLLMAccessMode();
  s.brainModel = settings.brainModel();
  s.routing = {settings.accuracyBoostForScreenTasks(), settings.preferStrongBrainForHardTasks()};
  s.mcpStepCap = settings.mcpStepCap();
  s.backgroundRunBudgetUSD = settings.backgroundRunBudgetUSD();
  s.dailyBudgetUSD = settings.dailyBudgetUSD();
  s.codingBuildBudgetUSD = settings.codingBuildBudgetUSD();
  s.hasSearchAPIKeySaved = settings.hasSearchAPIKeySaved();
  return s;
}

namespace BackgroundServices {

LLMStep modelStep(LLMCompletionService& service) {
  // A lambda's captures live in the closure and not in the coroutine frame. The service is used
  // here before the first suspension; code added after a co_await that reads it would need the
  // closure to be still alive.
  return [&service](BackgroundSettings, BackgroundStep step,
                    std::shared_ptr<LLMCallControl> control) -> QCoro::Task<LLMResult<LLMReply>> {
    LLMRequest request;
    // Has to come before step.model is moved into modelOverride below, since the cap depends on
    // the model's name.
    request.maxOutputTokens = BackgroundRun::outputCap(step.model);
    request.userMessage = std::move(step.userMessage);
    request.history = std::move(step.history);
    request.tools = std::move(step.tools);
    request.turnContext = std::move(step.turnContext);
    request.systemPromptOverride = std::move(step.systemPrompt);
    request.volatileContext = std::move(step.volatileSystem);
    request.modelOverride = std::move(step.model);
    request.effort = std::move(step.effort);
    request.toolChoice = step.toolChoice;
    request.requestTimeoutSeconds = BackgroundRun::requestTimeoutSeconds;
    LLMCallOptions options;
    options.control = std::move(control);
    // The default fallback policy: the on-device model stands in only for a call without tools.
    co_return co_await service.sendUserMessage(std::move(request), std::move(options));
  };
}

// The run's settings are ignored: model, token limit and timeout are fixed for the checker,
// whatever brain model the user has chosen.
WatchEvaluate watchChecker(LLMCompletionService& service) {
  return [&service](BackgroundSettings, std::string condition, QByteArray image,
                    std::shared_ptr<LLMCallControl> control) -> QCoro::Task<LLMResult<WatchAnswer>> {
    LLMRequest request;
    request.userMessage = text::trimmed(ScreenWatch::evaluatorUserMessage(text::trimmed(condition)));
    request.systemPromptOverride = std::string(ScreenWatch::evaluatorSystemPrompt);
    request.modelOverride = std::string(ScreenWatchRun::checkerModel);
    request.maxOutputTokens = ScreenWatchRun::checkerOutputTokens;
    request.requestTimeoutSeconds = ScreenWatchRun::checkerTimeoutSeconds;
    // Copied by length, so zero bytes inside the JPEG survive.
    request.image = image.toStdString();
    LLMCallOptions options;
    options.control = std::move(control);
    // No other model may stand in when the quota is used up. The call then comes back as an error,
    // which the watch loop counts towards its failure limit.
    options.quotaFallback.eligibility = QuotaFallbackPolicy::Eligibility::never;
    LLMResult<LLMReply> reply = co_await service.sendUserMessage(std::move(request), std::move(options));
    // The error is passed on unchanged, because the watch loop asks it whether the call was
    // cancelled and quotes its description in the ending.
    if (!reply) co_return reply.error();
    co_return WatchAnswer{reply->text, reply->usage};
  };
}

// Any error becomes nullopt, so the caller cannot tell a missing key from one that could not be
// read.
CodingKeyProvider claudeKey(LLMCompletionService& service) {
  return [&service]() -> QCoro::Task<std::optional<std::string>> {
    LLMResult<std::string> key = co_await service.claudeKey();
    if (!key) co_return std::nullopt;
    co_return std::move(key).value();
  };
}

ToolsProvider defaultTools() {
  return [](BackgroundSettings settings) -> QCoro::Task<std::vector<ToolDefinition>> {
    // Coding tasks are never started from a background thread (they are excluded anyway).
    std::vector<ToolDefinition> tools = offeredTools({settings.hasSearchAPIKeySaved, false}, RuntimeToolRegistry::shared());
    // Filters the finished list, so a tool from the runtime registry that bears an excluded name
    // is dropped too.
    std::erase_if(tools, [](const ToolDefinition& tool) { return BackgroundToolPolicy::excludedTools().contains(tool.name); });
    co_return tools;
  };
}

ReceiptSink receiptLog() {
  return [](std::string_view kind, const std::map<std::string, std::string>& detail, bool success,
            std::optional<std::string> error) { ReceiptLog::append(kind, detail, success, std::move(error)); };
}

SpendSink spendLedger() {
  return [](double dollars) { SpendLedgerStore::shared().add(dollars, SpendLedger::Category::brain); };
}

DailyVerdictProvider ledgerVerdict() {
  return [](double cap, double unbookedUSD) {
    SpendLedgerStore& store = SpendLedgerStore::shared();
    // The day is worked out at each call, so a run that passes into a new day is judged against
    // that day's bookings.
    const double booked = store.ledger().total(SpendLedgerStore::todayKey(std::chrono::system_clock::now()));
    // With 2.50 booked and 0.60 unbooked, 3.10 is held against the cap. A negative unbooked amount
    // counts as zero, so it cannot hide booked spending.
    return SpendPolicy::verdict(booked + std::max(0.0, unbookedUSD), cap, SpendLedgerStore::kWarnRatio);
  };
}

CodingEngine codingAgent() {
  return [](std::string prompt, std::filesystem::path projectDir, std::string apiKey, double budgetUSD,
            std::function<void(std::string)> onProgress, CancellationToken cancel) {
    // The engine's task is handed back directly; this lambda is no coroutine and keeps no frame of
    // its own.
    return CodingAgentEngine::shared().run(std::move(prompt), std::move(projectDir), std::move(apiKey), budgetUSD,
                                           std::move(onProgress), std::move(cancel));
  };
}

MemoryBlock memoryDatabase() {
  return [](std::string prompt) -> std::string {
    // The database is opened anew for each prompt. If that fails the block is empty and the run
    // goes on without memories.
    MemoryStore::Result<MemoryStore> store = MemoryStore::open(MemoryStore::defaultDatabaseURL());
    if (!store) return {};
    return MemoryContextBuilder::memoryBlock(*store, prompt);
  };
}

namespace {

// The program's screen, made on first use on the main thread.
struct DesktopCapture {
  // The order matters: capture holds a pointer to screens, and region refers to both. Members are
  // destroyed in reverse, so whatever is used goes last.
  std::unique_ptr<platform::Screens> screens;
  std::unique_ptr<platform::ScreenCapture> capture;
  std::unique_ptr<ScreenRegionCapture> region;
};

DesktopCapture* desktopCapture() {
  // Initialised once, even if two threads arrive together. The object is never deleted, so nothing
  // is torn down at exit after the application has gone.
  static DesktopCapture* made = [] {
    auto* desktop = new DesktopCapture;
    // Without a QGuiApplication the empty object is kept for the rest of the process, so the first
    // call has to come after the application is made.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return desktop;
    desktop->screens = platform::makeSystemScreens();
    desktop->capture = platform::makeSystemScreenCapture(desktop->screens.get());
    desktop->region = std::make_unique<ScreenRegionCapture>(*desktop->capture, *desktop->screens);
    return desktop;
  }();
  return made;
}

}  // namespace

// No application, no main display, a capture that is not ready, a failed picture and a failed
// encoding all give nullopt. The watch loop treats them alike, as one capture failure.
WatchCapture screenCapture() {
  return [](std::optional<Rect> region) -> QCoro::Task<std::optional<QByteArray>> {
    DesktopCapture* desktop = desktopCapture();
    if (!desktop->region) co_return std::nullopt;
    Rect area;
    if (region) {
      area = *region;
    } else {
      const std::optional<platform::ScreenInfo> main = platform::mainScreen(desktop->screens->screens());
      if (!main) co_return std::nullopt;
      area = main->frame;
    }
    // A value here means not ready; its text is dropped.
    const std::optional<std::string> unready = co_await desktop->region->prepare();
    if (unready) co_return std::nullopt;
    std::optional<ScreenRegionCapture::Native> picture = desktop->region->captureNative(area, true, false);
    if (!picture) co_return std::nullopt;
    std::optional<ScreenRegionCapture::Capture> encoded =
        ScreenRegionCapture::encodeForModel(picture->image, picture->region);
    if (!encoded) co_return std::nullopt;
    co_return encoded->imageData;
  };
}

bool screenCaptureAvailable() {
  DesktopCapture* desktop = desktopCapture();
  // Tests the pointer first, as region is null when there was no graphical application. Asking
  // also creates the capture objects if nothing has done so yet.
  return desktop->region && desktop->region->isAvailable();
}

}  // namespace BackgroundServices

}  // namespace kestro
