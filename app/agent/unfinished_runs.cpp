#include "app/agent/unfinished_runs.h"

#include "app/base/user_defaults.h"
#include "app/mcp/pending_connection_defaults.h"

namespace kestro::UnfinishedRuns {

UnfinishedRunStore& shared() {
  // The same typed key-value reading as the task parked on a missing connection.
  static UserDefaultsPendingConnectionStorage storage(UserDefaults::standard());
  static UnfinishedRunStore store(storage, [] { return std::chrono::system_clock::now(); });
  return store;
}

}  // namespace kestro::UnfinishedRuns
