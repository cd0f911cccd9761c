/*
 * Turns one tool call into a stored fact in two stages. A worker opens the store, builds a patch
 * against the active entities, screens the text for credentials and applies the patch; it hands
 * back a Stored value. The coroutine then turns that value into the reply, after running the
 * callback and writing the success receipt. Failures of the first stage write their own receipt on
 * the worker, so the coroutine only has to word the answer.
 */
#include "app/memory/remember_tool.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "app/base/user_defaults.h"
#include "app/memory/memory_feature_flags.h"
#include "app/logs/receipt_log.h"
#include "core/memory/memory_patch_validator.h"
#include "core/memory/memory_quick_capture.h"
#include "core/memory/secret_redactor.h"
#include "core/text/text.h"

namespace kestro {

namespace {

constexpr std::string_view kReceiptKind = "memory_write";

// What the worker made of the call.
struct Stored {
  MemoryQuickCapture::Outcome capture;
  // Also set when the fact was refused as a secret. Empty means the patch was applied or the
  // capture was invalid.
  std::optional<std::string> errorText;  // opening, reading or writing failed
};

void onMainThread(const std::function<void()>& run) {
  QCoreApplication* app = QCoreApplication::instance();
  // A blocking queued call to the current thread would deadlock, so the main thread runs the
  // callback directly. Without an application object there is no thread to hand it to, and it runs
  // in place.
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    run();
    return;
  }
  // Waits until the callback has finished, so its effects are in place before the tool answers.
  QMetaObject::invokeMethod(app, run, Qt::BlockingQueuedConnection);
}

}  // namespace

RememberTool::RememberTool(Services services) : services_(std::move(services)) {}

void RememberTool::registerInto(ToolHandlerTable& table) {
  // The handler keeps a pointer to this tool, so the tool must outlive the table's use of the
  // handler.
  table.set("remember", [this](ToolCall call, ToolCallContext) { return rememberFact(std::move(call)); });
}

QCoro::Task<ToolExecutionResult> RememberTool::rememberFact(ToolCall call) {
  if (!MemoryFeatureFlags::storeEnabled(services_.defaults))
    co_return ToolExecutionResult::failed(std::move(call), std::string(kMemoryOffReply));

  const std::string name(call.argument("name"));
  const std::string details(call.argument("details"));
  const std::string kind(call.argument("kind"));
  const std::filesystem::path url = services_.databaseURL;
  const MemoryStoreOptions options = services_.storeOptions;
  // The worker gets copies only, neither the call nor this object, so it depends on nothing that
  // the coroutine moves or changes.
  QFuture<Stored> working = QtConcurrent::run([url, options, name, details, kind]() -> Stored {
    Stored out;
    const auto failedWith = [&](std::string text) {
      // The failure is on disk before the tool answers.
      ReceiptLog::append(kReceiptKind, {{"outcome", "remember_failed"}}, false, text);
      ReceiptLog::flush();
      out.errorText = std::move(text);
      return out;
    };
    auto store = MemoryStore::open(url, options);
    if (!store) return failedWith(store.error().description());
    auto entities = store->activeEntities();
    if (!entities) return failedWith(entities.error().description());
    out.capture = MemoryQuickCapture::patch(kind, name, details, *entities);
    // An invalid capture is a matter for the reply, not a storage failure: nothing is applied and
    // no receipt is written.
    if (out.capture.kind == MemoryQuickCapture::Outcome::Case::invalid) return out;
    // The fact as it reads ("wifi password: hunter22"): the redactor decides whether it holds a
    // credential, also where name and details only show one together.
    const std::string fact = text::trimmed(name) + ": " + text::trimmed(details);
    // Any change made by the redactor counts as a hit, and the fact is refused whole instead of
    // being stored in redacted form.
    if (SecretRedactor::redact(fact) != fact)
      return failedWith(MemoryValidationError::secretDetected("entity.attributes").description());
    MemoryApplyResult applied =
        store->apply(out.capture.patch, std::nullopt, std::nullopt, MemoryPatchValidator::kStandardLimits);
    if (!applied) return failedWith(applied.error().description());
    return out;
  });
  Stored stored = co_await working;

  // Tested before the capture is looked at, because after a failed open or read the capture was
  // never filled in.
  if (stored.errorText)
    co_return ToolExecutionResult::failed(
        std::move(call), "Couldn't save that to memory: " + *stored.errorText + ". Never store secrets or API keys.");
  const MemoryQuickCapture::Outcome& capture = stored.capture;
  if (capture.kind == MemoryQuickCapture::Outcome::Case::invalid)
    co_return ToolExecutionResult::failed(std::move(call), capture.reply);

  // Reached only when the patch was applied, so a refused or failed call leaves the callback
  // alone.
  if (services_.onRemembered) onMainThread(services_.onRemembered);
  const bool added = capture.kind == MemoryQuickCapture::Outcome::Case::add;
  ReceiptLog::append(kReceiptKind, {{"outcome", added ? "remembered_live" : "remembered_live_update"}}, true);

  const std::string fact = text::trimmed(name);
  const std::string detail = text::trimmed(details);
  std::string reply;
  // For a new fact " Tea " without details the reply is "Remembered Tea."; an update names the
  // entity already stored, whose name may be written differently from the call's.
  if (added)
    reply = detail.empty() ? "Remembered " + fact + "." : "Remembered: " + fact + " \u2014 " + detail + ".";
  else
    reply = detail.empty() ? "Already knew about " + capture.existingName + " \u2014 refreshed it."
                           : "Updated " + capture.existingName + ": " + detail + ".";
  co_return ToolExecutionResult::succeeded(std::move(call), std::move(reply));
}

}  // namespace kestro
