#include "app/memory/memory_extractor.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <variant>

#include "app/base/user_defaults.h"
#include "app/llm/llm_call_control.h"
#include "app/llm/llm_completion_service.h"
#include "app/memory/memory_feature_flags.h"
#include "app/memory/pending_extraction_queue.h"
#include "app/logs/receipt_log.h"
#include "core/llm/transient_llm_error.h"
#include "core/memory/memory_extraction_prompt.h"
#include "core/memory/secret_redactor.h"
#include "core/text/text.h"

namespace kestro {

namespace {

constexpr std::string_view kReceiptKind = "memory_write";

// Why one model attempt gave no patch.
struct AttemptFailure {
  std::variant<LLMCompletionError, MemoryPatchDecodeError> error;

  bool isDecode() const { return error.index() == 1; }
  bool isTransient() const {
    const auto* model = std::get_if<LLMCompletionError>(&error);
    return model != nullptr && isTransientLLMError(*model);
  }
  std::string text() const {
    if (const auto* model = std::get_if<LLMCompletionError>(&error)) return model->errorDescription();
    return std::get<MemoryPatchDecodeError>(error).description();
  }
};

using Attempt = std::variant<MemoryPatch, AttemptFailure>;

// What opening the database and reading its facts gave.
struct Prepared {
  std::shared_ptr<MemoryStore> store;
  std::string prompt;
  std::optional<MemoryStoreError> error;
};

void succeeded(const ReceiptDetail& detail) { ReceiptLog::append(kReceiptKind, detail, true); }

QCoro::Task<void> failed(std::string errorText) {
  // The receipt is on disk before the extraction ends; the wait happens off the main thread.
  QFuture<void> writing = QtConcurrent::run([errorText = std::move(errorText)] {
    ReceiptLog::append(kReceiptKind, {{"outcome", "failed"}}, false, errorText);
    ReceiptLog::flush();
  });
  co_await writing;
}

QCoro::Task<Attempt> attemptExtraction(LLMCompletionService& llm, std::string prompt) {
  BatchedRequest request;
  request.userMessage = std::move(prompt);
  request.maxOutputTokens = MemoryExtractor::kMaxOutputTokens;
  request.modelOverride = std::string(MemoryExtractor::kModel);
  request.systemPromptOverride = std::string(MemoryExtractionPrompt::kSystemPrompt);
  request.effort = std::string(MemoryExtractor::kEffort);
  request.maxWaitSeconds = MemoryExtractor::kMaxWaitSeconds;
  request.pollIntervalSeconds = MemoryExtractor::kPollIntervalSeconds;
  LLMResult<LLMReply> reply = co_await llm.sendBatchedUserMessage(std::move(request));
  if (!reply) co_return AttemptFailure{reply.error()};
  auto decoded = MemoryPatch::decode(MemoryExtractionPrompt::stripCodeFences(reply->text));
  if (auto* error = std::get_if<MemoryPatchDecodeError>(&decoded)) co_return AttemptFailure{std::move(*error)};
  co_return std::get<MemoryPatch>(std::move(decoded));
}

}  // namespace

MemoryExtractor::MemoryExtractor(Dependencies dependencies) : deps_(std::move(dependencies)) {}

QCoro::Task<void> MemoryExtractor::extractAndCommit(SessionTranscript transcript,
                                                    std::optional<TimePoint> sessionStartedAt,
                                                    std::optional<std::string> pendingID) {
  const std::filesystem::path pendingDir = deps_.pendingDirectory;
  const auto consumed = [pendingID, pendingDir] {
    if (pendingID) PendingExtractionQueue::removeAsync(*pendingID, pendingDir);
  };

  if (!MemoryFeatureFlags::extractionEnabled(deps_.defaults) || transcript.isEmpty()) {
    consumed();
    co_return;
  }
  if (transcript.userTurnCount() < 1) {
    succeeded({{"outcome", "skipped_trivial_session"}, {"user_turns", std::to_string(transcript.userTurnCount())}});
    consumed();
    co_return;
  }

  // Opening the file, reading every fact and redacting every turn stay off the main thread.
  QFuture<Prepared> preparing = QtConcurrent::run(
      [url = deps_.databaseURL, options = deps_.storeOptions, transcript]() -> Prepared {
        auto opened = MemoryStore::open(url, options);
        if (!opened) return {nullptr, {}, opened.error()};
        auto store = std::make_shared<MemoryStore>(std::move(opened).value());
        auto entities = store->activeEntities();
        if (!entities) return {nullptr, {}, entities.error()};
        return {store, MemoryExtractionPrompt::build(transcript, *entities), std::nullopt};
      });
  Prepared prepared = co_await preparing;
  if (prepared.error) {
    co_await failed(prepared.error->description());
    co_return;
  }
  const std::shared_ptr<MemoryStore> store = prepared.store;
  const std::string prompt = std::move(prepared.prompt);

  Attempt first = co_await attemptExtraction(deps_.llm, prompt);
  if (auto* failure = std::get_if<AttemptFailure>(&first)) {
    if (!failure->isTransient() && !failure->isDecode()) {
      co_await failed(failure->text());
      co_return;
    }
    co_await LLMCallControl::sleep(deps_.scheduler, kRetryPauseSeconds, nullptr);
    first = co_await attemptExtraction(deps_.llm, prompt);
    if (auto* again = std::get_if<AttemptFailure>(&first)) {
      co_await failed(again->text());
      co_return;
    }
  }
  MemoryPatch patch = std::get<MemoryPatch>(std::move(first));
  if (patch.ops.empty()) {
    succeeded({{"outcome", "nothing_durable"}});
    consumed();
    co_return;
  }

  const bool diagnostics = deps_.defaults.plainBool(std::string(MemoryFeatureFlags::kDiagnosticsEnabledKey));
  const auto applying = [store, sessionStartedAt](MemoryPatch p) {
    return QtConcurrent::run([store, sessionStartedAt, p = std::move(p)] {
      return store->apply(p, std::nullopt, sessionStartedAt, MemoryPatchValidator::kStandardLimits);
    });
  };
  // Labels carry names the model chose: a credential in one goes no further than here.
  const auto receiptOf = [diagnostics](const MemoryApplyResult::Counts& counts, const MemoryPatch& sent) {
    ReceiptDetail detail(counts.begin(), counts.end());
    if (auto reasons = detail.find("drop_reasons"); reasons != detail.end())
      reasons->second = SecretRedactor::redact(reasons->second);
    if (diagnostics) {
      std::vector<std::string> labels;
      for (const MemoryPatch::Op& op : sent.ops)
        labels.push_back(SecretRedactor::redact(MemoryExtractionPrompt::opLabel(op)));
      detail["ops"] = text::join(labels, ",");
    }
    return detail;
  };

  QFuture<MemoryApplyResult> firstApply = applying(patch);
  MemoryApplyResult applied = co_await firstApply;
  if (applied) {
    succeeded(receiptOf(*applied, patch));
    consumed();
    co_return;
  }

  const std::string reask = MemoryExtractionPrompt::reask(prompt, applied.error().description());
  Attempt second = co_await attemptExtraction(deps_.llm, reask);
  if (auto* failure = std::get_if<AttemptFailure>(&second)) {
    co_await failed(failure->text());
    co_return;
  }
  MemoryPatch corrected = std::get<MemoryPatch>(std::move(second));
  QFuture<MemoryApplyResult> secondApply = applying(corrected);
  MemoryApplyResult reapplied = co_await secondApply;
  if (!reapplied) {
    co_await failed(reapplied.error().description());
    co_return;
  }
  succeeded(receiptOf(*reapplied, corrected));
  consumed();
}

void MemoryExtractor::start(SessionTranscript transcript, std::optional<TimePoint> sessionStartedAt,
                            std::optional<std::string> pendingID) {
  const std::uint64_t key = nextKey_++;
  QCoro::Task<void> task =
      held(extractAndCommit(std::move(transcript), sessionStartedAt, std::move(pendingID)), running_, key);
  // One that ended before it was ever suspended has nothing left to hold.
  if (!task.isReady()) running_->emplace(key, std::move(task));
}

QCoro::Task<void> MemoryExtractor::held(QCoro::Task<void> extraction, std::weak_ptr<Running> running,
                                        std::uint64_t key) {
  co_await std::move(extraction);
  // Letting go of its own task here is safe: the frame is freed once it has fully ended.
  if (const std::shared_ptr<Running> still = running.lock()) still->erase(key);
}

QCoro::Task<void> MemoryExtractor::drainPendingAtLaunch() {
  const TimePoint now = deps_.now ? deps_.now() : std::chrono::system_clock::now();
  const std::filesystem::path dir = deps_.pendingDirectory;
  QFuture<std::vector<PendingExtraction>> loading =
      QtConcurrent::run([now, dir] { return PendingExtractionStore::drainable(now, dir); });
  std::vector<PendingExtraction> records = co_await loading;
  if (records.empty()) co_return;
  succeeded({{"outcome", "pending_drain_started"}, {"count", std::to_string(records.size())}});

  for (PendingExtraction& record : records) {
    // Counted before the attempt, so a replay the app never finishes still counts.
    PendingExtraction raised = record;
    raised.attemptCount = record.attemptCount.value_or(0) + 1;
    QFuture<void> saving = QtConcurrent::run([raised, dir] { PendingExtractionStore::save(raised, dir); });
    co_await saving;
    // The record is removed from the file it was read from, whatever its id says.
    const std::string file = PendingExtractionStore::fileOf(record);
    std::optional<std::string> pendingID = file.substr(0, file.size() - std::string_view(".json").size());
    co_await extractAndCommit(std::move(record.transcript), record.startedAt, std::move(pendingID));
  }
}

}  // namespace kestro
