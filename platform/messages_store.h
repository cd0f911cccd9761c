#pragma once
// The Messages database, read only. Its path is a setting (there is no such database on Linux
// unless the user points Kestro at a copy); every call opens the file with SQLite's read-only
// flag alone, reads, and closes it again, so a changed setting or permission counts at the next
// call. Nothing is ever written. Calls block: run them off the main thread.

#include "core/messages/history_search.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestro::platform {

struct MessagesStoreError {
  enum class Kind {
    notConfigured,  // no path set, or nothing at it
    locked,         // the file may not be opened (permissions)
    database,       // any other failure; `detail` says which ("prepare: …", "open 26: …")
  };
  Kind kind = Kind::database;
  std::string detail;
  friend bool operator==(const MessagesStoreError&, const MessagesStoreError&) = default;
};

struct InboundMessage {
  std::string text;
  std::chrono::system_clock::time_point date;
  friend bool operator==(const InboundMessage&, const InboundMessage&) = default;
};

template <class T>
using MessagesStoreResult = std::variant<T, MessagesStoreError>;

class MessagesStore {
 public:
  // "Reading Messages history isn't available on this computer: ..." (the path is a preference of
  // the preferences file, not a control of Settings).
  static const std::string& notConfiguredMessage();
  // "Messages history is locked. Give your user read access to the Messages database (check the
  // file's permissions)."
  static const std::string& lockedMessage();

  // `path` empty: unset.
  explicit MessagesStore(std::string path) : path_(std::move(path)) {}

  // The newest message received from one of the handles that has readable text, among the 25
  // newest; absent when none has.
  MessagesStoreResult<std::optional<InboundMessage>> latestInbound(const std::vector<std::string>& handles) const;

  // The keyword walk over the newest 10,000 messages of the one-to-one conversations with the
  // handles (both directions), stopping at 60 matches. No word: an empty, exhausted scan without
  // opening the file.
  MessagesStoreResult<messages::HistoryScan> searchHistory(const std::vector<std::string>& handles,
                                                           const std::vector<std::string>& words) const;

 private:
  std::string path_;
};

}  // namespace kestro::platform
