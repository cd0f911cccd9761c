#pragma once
// The one delegated run that stopped without finishing, so that a later bare "continue" picks it
// up: its task, its progress notes and when they were written, for 30 minutes. The record lives in
// a key-value store (the user defaults in the app), keys verbatim, the date as seconds since 1970
// (a double). Main thread only, like the runner that uses it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/mcp/pending_connection_task_store.h"

namespace kestro {

class UnfinishedRunStore {
 public:
  // The same key-value interface as the task parked on a missing app connection.
  using Storage = PendingConnectionTaskStore::Storage;
  using NowFunction = std::function<std::chrono::system_clock::time_point()>;

  static constexpr const char* taskKey = "Kestro.unfinishedRunTask";
  static constexpr const char* notesKey = "Kestro.unfinishedRunNotes";
  static constexpr const char* dateKey = "Kestro.unfinishedRunDate";
  static constexpr double lifetimeSeconds = 1800;

  struct Record {
    std::string task;
    std::string notes;
    friend bool operator==(const Record&, const Record&) = default;
  };

  // `storage` must outlive the store.
  UnfinishedRunStore(Storage& storage, NowFunction now);
  UnfinishedRunStore(const UnfinishedRunStore&) = delete;
  UnfinishedRunStore& operator=(const UnfinishedRunStore&) = delete;

  // The record when its task and notes are both non-empty and its date is after 1970 and at most
  // 1800 seconds old. A record without a task or without notes is answered absent and left as it
  // is; one with a missing, unreadable or old date is removed.
  std::optional<Record> pending();
  // Records a run that stopped unfinished (both texts trimmed; nothing when either is empty). When
  // a record is present and the new task is only "continue" (or the like), only the notes and the
  // date are replaced: the record keeps pointing at the task that was asked for.
  void noteUnfinished(std::string_view task, std::string_view notes);
  void clear();

 private:
  double nowSeconds() const;

  Storage& storage_;
  NowFunction now_;
};

}  // namespace kestro
