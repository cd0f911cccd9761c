#pragma once
// After a delegated task parked itself because the user has not connected the cloud app it needs
// (and got a connect link), this watches for the connection in the background: it asks the
// integration service's "COMPOSIO_MANAGE_CONNECTIONS" tool whether the app's connection is
// active, every 4 s for the first minute and every 10 s after, and when it is, hands the parked
// task's text to `onConnected` so the task can go on by itself. It gives up after 480 s
// ("timed_out"), after 3 failed calls in a row ("gave_up"), and silently as soon as the parked
// task is gone or another one. One watch at a time: a new `begin` replaces the running one.
//
// Receipts of kind "connect_watch" record each watch ("started", "skipped_no_toolkit",
// "connected" with "waited_s", "timed_out", "gave_up" with the error). A watch lives in memory
// only. Main thread; pauses run on the Scheduler, ages on the Clock.

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/base/scheduler.h"

namespace kestro {

class Clock;
class PendingConnectionTaskStore;

class ComposioConnectionWatcher {
 public:
  struct WatchError {
    enum class Kind { toolUnavailable, call };
    Kind kind = Kind::call;
    std::string text;  // call: what the call failed with
    // toolUnavailable: "No connection-management tool is registered ..."; call: the text.
    std::string description() const;
  };
  using Arguments = std::map<std::string, std::string>;
  using CallResult = std::variant<std::string, WatchError>;
  using Invoke = std::function<QCoro::Task<CallResult>(Arguments arguments)>;
  using ReceiptDetail = std::map<std::string, std::string>;
  struct Receipts {
    std::function<void(const std::string& kind, const ReceiptDetail& detail, bool success)> append;
    std::function<void()> flush;  // returns when everything appended is written
  };

  struct Dependencies {
    Scheduler& scheduler;
    const Clock& clock;
    PendingConnectionTaskStore& pendingTasks;
    Invoke invokeManageConnections;
    Receipts receipts;
  };

  explicit ComposioConnectionWatcher(Dependencies dependencies);
  ~ComposioConnectionWatcher();
  ComposioConnectionWatcher(const ComposioConnectionWatcher&) = delete;
  ComposioConnectionWatcher& operator=(const ComposioConnectionWatcher&) = delete;

  // The application's watcher: the app's scheduler and clock, the shared parked-task store,
  // the shared registries' connection-status call and the receipt log. Main thread.
  static ComposioConnectionWatcher& shared();
  // The first registered tool named like "COMPOSIO_MANAGE_CONNECTIONS", called through the
  // shared MCP registry with healing allowed.
  static QCoro::Task<CallResult> invokeManageConnectionsDefault(Arguments arguments);
  // The receipt log's append and flush.
  static Receipts receiptLog();

  // Called with the watched task's text once its app is connected.
  std::function<void(const std::string& task)> onConnected;

  // Starts watching for `toolkit` (trimmed, lower-cased); a blank or missing toolkit only
  // records "skipped_no_toolkit".
  void begin(std::string task, std::optional<std::string> toolkit);
  // A watch is running (not yet connected, timed out, given up or replaced).
  bool isWatching() const;

 private:
  struct Watch;
  struct Pause;

  void cancelWatch();
  void receipt(const std::string& outcome, ReceiptDetail detail, bool success, bool flush);
  QCoro::Task<> run(std::shared_ptr<Watch> watch, std::string task, std::string toolkit);

  Dependencies deps_;
  std::shared_ptr<Watch> watch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestro
