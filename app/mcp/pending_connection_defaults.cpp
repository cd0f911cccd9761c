/*
 * Passes each key-value call of the pending-task store straight to the user defaults, and builds
 * the process-wide store on top of that adapter.
 */
#include "app/mcp/pending_connection_defaults.h"

#include "app/base/clock.h"
#include "app/base/user_defaults.h"

namespace kestro {

std::optional<std::string> UserDefaultsPendingConnectionStorage::string(const std::string& key) const {
  return defaults_.stringValue(key);
}

std::optional<double> UserDefaultsPendingConnectionStorage::number(const std::string& key) const {
  return defaults_.doubleValue(key);
}

void UserDefaultsPendingConnectionStorage::setString(const std::string& key, const std::string& value) {
  defaults_.setString(key, value);
}

void UserDefaultsPendingConnectionStorage::setNumber(const std::string& key, double value) {
  defaults_.setDouble(key, value);
}

void UserDefaultsPendingConnectionStorage::remove(const std::string& key) { defaults_.remove(key); }

namespace PendingConnectionTasks {

PendingConnectionTaskStore& shared() {
  // Declared before the store that is built over it: statics are destroyed in reverse order, so
  // the storage outlives the store.
  static UserDefaultsPendingConnectionStorage storage(UserDefaults::standard());
  // The clock is passed as a function, so the time is taken at each call and not frozen at
  // creation.
  static PendingConnectionTaskStore store(storage, [] { return Clock::system().now(); });
  return store;
}

}  // namespace PendingConnectionTasks
}  // namespace kestro
