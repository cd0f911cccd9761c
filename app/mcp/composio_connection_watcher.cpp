/*
 * Polls a tool until the app a parked task waits for is connected, then hands the task on. begin
 * ends the running watch and starts run, a coroutine that alternates between a scheduler pause and
 * a status call. Watcher and coroutine share a Watch, through which cancelWatch wakes a pausing
 * coroutine early. The coroutine can outlive the watcher, so after each await it checks alive_
 * through a weak pointer before it touches a member.
 */
#include "app/mcp/composio_connection_watcher.h"

#include <algorithm>

#include "app/base/clock.h"
#include "app/mcp/mcp_registry.h"
#include "app/mcp/pending_connection_defaults.h"
#include "app/logs/receipt_log.h"
#include "core/mcp/composio_connection_watch.h"
#include "core/text/text.h"
#include "core/tools/runtime_tool_registry.h"
#include "core/tools/tool_definition.h"

namespace kestro {

namespace Policy = ComposioConnectionWatch;

namespace {

constexpr const char* kReceiptKind = "connect_watch";
constexpr std::size_t kErrorCharacters = 120;

// A failed status call in a sentence (the receipt's "error").
std::string describeInvokeError(const MCPInvokeError& error) {
  using Kind = MCPInvokeError::Kind;
  switch (error.kind) {
    case Kind::unknownTool: return "Unknown MCP tool: " + error.text + ".";
    case Kind::serverNotConnected: return "MCP server '" + error.text + "' isn't connected.";
    case Kind::rpc: return "MCP error " + std::to_string(error.rpcError.code) + ": " + error.rpcError.message;
    case Kind::other: return error.text;
    case Kind::nonMCPCall: return "Not an MCP tool call.";
    case Kind::timeout: return "The MCP tool call timed out.";
    case Kind::cancelled: return "The MCP tool call was cancelled.";
  }
  return error.text;
}

}  // namespace

std::string ComposioConnectionWatcher::WatchError::description() const {
  if (kind == Kind::toolUnavailable) {
    return "No connection-management tool (COMPOSIO_MANAGE_CONNECTIONS) is registered: the Composio server isn't "
           "connected.";
  }
  return text;
}

// State held by the watcher, the coroutine and the timer callback through shared_ptr, so it stays
// valid whichever goes last. cancelled is set by cancelWatch, finished by run when it ends by
// itself; suspended is non-null only while a pause is waiting.
struct ComposioConnectionWatcher::Watch {
  bool cancelled = false;
  bool finished = false;
  ScheduledWork pause;
  std::coroutine_handle<> suspended;
};

// Waits on the scheduler; a cancelled watch resumes at once.
struct ComposioConnectionWatcher::Pause {
  std::shared_ptr<Watch> watch;
  Scheduler* scheduler;
  double seconds;
  bool await_ready() const noexcept { return watch->cancelled; }
  void await_suspend(std::coroutine_handle<> handle) {
    watch->suspended = handle;
    watch->pause = scheduler->after(seconds, [w = watch] {
      // The timer and cancelWatch both take the handle with exchange, so whichever comes first
      // resumes it and the other finds null; resuming twice would be undefined behaviour.
      if (std::coroutine_handle<> h = std::exchange(w->suspended, {})) h.resume();
    });
  }
  void await_resume() const noexcept {}
};

ComposioConnectionWatcher::ComposioConnectionWatcher(Dependencies dependencies) : deps_(std::move(dependencies)) {}

ComposioConnectionWatcher::~ComposioConnectionWatcher() {
  // Expires the coroutine's weak pointer first: cancelWatch resumes a pausing run at once, which
  // then already sees the watcher as gone. A status call still in flight finds the same when it
  // returns.
  alive_.reset();
  cancelWatch();
}

ComposioConnectionWatcher& ComposioConnectionWatcher::shared() {
  static ComposioConnectionWatcher* watcher = new ComposioConnectionWatcher({
      .scheduler = QtScheduler::application(),
      .clock = Clock::system(),
      .pendingTasks = PendingConnectionTasks::shared(),
      .invokeManageConnections = &ComposioConnectionWatcher::invokeManageConnectionsDefault,
      .receipts = receiptLog(),
  });
  return *watcher;
}

ComposioConnectionWatcher::Receipts ComposioConnectionWatcher::receiptLog() {
  return Receipts{
      [](const std::string& kind, const ReceiptDetail& detail, bool success) {
        ReceiptLog::append(kind, detail, success);
      },
      [] { ReceiptLog::flush(); },
  };
}

QCoro::Task<ComposioConnectionWatcher::CallResult> ComposioConnectionWatcher::invokeManageConnectionsDefault(
    Arguments arguments) {
  std::optional<ToolDefinition> tool;
  for (ToolDefinition& candidate : RuntimeToolRegistry::shared().snapshot()) {
    // Matches the name anywhere, so a tool registered with a prefix is found too; the first match
    // in snapshot order wins.
    if (text::contains(candidate.name, "COMPOSIO_MANAGE_CONNECTIONS")) {
      tool = std::move(candidate);
      break;
    }
  }
  if (!tool) co_return WatchError{WatchError::Kind::toolUnavailable, {}};
  ToolCall call("connect_watch", tool->name, std::move(arguments), tool->origin, std::nullopt);
  MCPRegistry::InvokeResult result = co_await MCPRegistry::shared().invoke(std::move(call));
  if (auto* text = std::get_if<std::string>(&result)) co_return std::move(*text);
  co_return WatchError{WatchError::Kind::call, describeInvokeError(std::get<MCPInvokeError>(result))};
}

void ComposioConnectionWatcher::receipt(const std::string& outcome, ReceiptDetail detail, bool success, bool flush) {
  detail["outcome"] = outcome;
  if (deps_.receipts.append) deps_.receipts.append(kReceiptKind, detail, success);
  if (flush && deps_.receipts.flush) deps_.receipts.flush();
}

bool ComposioConnectionWatcher::isWatching() const { return watch_ && !watch_->finished && !watch_->cancelled; }

void ComposioConnectionWatcher::cancelWatch() {
  // Detached from watch_ and flagged as cancelled before the resume, so the coroutine sees the
  // flag and returns instead of polling.
  std::shared_ptr<Watch> watch = std::exchange(watch_, nullptr);
  if (!watch) return;
  watch->cancelled = true;
  watch->pause.cancel();
  // A watch waiting in its pause ends now; one waiting for a status call ends when it returns.
  if (std::coroutine_handle<> h = std::exchange(watch->suspended, {})) h.resume();
}

void ComposioConnectionWatcher::begin(std::string task, std::optional<std::string> toolkit) {
  // Runs before the toolkit is checked, so a blank toolkit also ends the running watch.
  cancelWatch();
  const std::string slug = toolkit ? text::lowercased(text::trimmed(*toolkit)) : std::string();
  if (slug.empty()) {
    receipt("skipped_no_toolkit", {}, false, true);
    return;
  }
  receipt("started", {{"toolkit", slug}}, true, false);
  watch_ = std::make_shared<Watch>();
  // The coroutine starts at once and runs to its first pause before begin returns. Dropping the
  // QCoro task doesn't stop it, so it owns its parameters by value.
  QCoro::Task<> running = run(watch_, std::move(task), slug);  // runs on by itself
}

QCoro::Task<> ComposioConnectionWatcher::run(std::shared_ptr<Watch> watch, std::string task, std::string toolkit) {
  // Nothing of the watcher is touched once it is gone.
  const std::weak_ptr<bool> alive = alive_;
  const auto stopped = [&] { return alive.expired() || watch->cancelled; };
  const MonoTime start = deps_.clock.monotonicNow();
  const std::vector<Arguments> ladder = Policy::argumentLadder(toolkit);
  std::size_t rung = 0;
  int failures = 0;
  while (true) {
    if (stopped()) co_return;
    // Age is taken before the pause, so the limit is tested only between polls: with a 480 s limit
    // and 10 s pauses, a cycle begun at 474 s still polls at 484 s, and the next one ends the
    // watch.
    const double age = std::chrono::duration<double>(deps_.clock.monotonicNow() - start).count();
    if (age > Policy::maxWait) {
      watch->finished = true;
      receipt("timed_out", {{"toolkit", toolkit}}, false, true);
      co_return;
    }
    Pause pause{watch, &deps_.scheduler, age <= Policy::relaxAfter ? Policy::pollInterval : Policy::relaxedPollInterval};
    co_await pause;
    if (stopped()) co_return;

    // The task was resumed, cleared or replaced: nothing left to watch for.
    const std::optional<std::string> pending = deps_.pendingTasks.pendingTask();
    if (!pending || *pending != task) {
      watch->finished = true;
      co_return;
    }
    Arguments arguments = ladder.at(rung);
    CallResult result = co_await deps_.invokeManageConnections(std::move(arguments));
    if (alive.expired()) co_return;
    if (const auto* text = std::get_if<std::string>(&result)) {
      if (Policy::isActive(*text, toolkit)) {
        watch->finished = true;
        receipt("connected", {{"toolkit", toolkit}, {"waited_s", std::to_string(static_cast<long long>(age))}}, true,
                false);
        // A begin during the call may have put a newer watch here, which must stay. Clearing its
        // own entry before onConnected lets the callback see isWatching as false and call begin.
        if (watch_ == watch) watch_.reset();
        if (onConnected) onConnected(task);
        co_return;
      }
      // An answer that isn't active still shows the call works, so only failures in a row count;
      // the rung stays where it is.
      failures = 0;
      continue;
    }
    if (++failures >= Policy::maxConsecutiveErrors) {
      watch->finished = true;
      const std::string error = text::prefix(std::get<WatchError>(result).description(), kErrorCharacters);
      receipt("gave_up", {{"toolkit", toolkit}, {"error", error}}, false, true);
      co_return;
    }
    if (watch->cancelled) co_return;
    // Only a failure moves to the next argument set, and the last set is kept from then on. The
    // ladder must hold at least one set, or at(rung) above throws.
    rung = std::min(rung + 1, ladder.size() - 1);
  }
}

}  // namespace kestro
