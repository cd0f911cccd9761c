#pragma once
// The task parked while the user connects an app lives in the user defaults, so it survives a
// relaunch: this adapts `UserDefaults` to the store's key-value interface and owns the
// process-wide store.

#include "core/mcp/pending_connection_task_store.h"

namespace kestro {

class UserDefaults;

// Keys verbatim; the date is written as a double, and an integer stored under a key reads as one.
class UserDefaultsPendingConnectionStorage final : public PendingConnectionTaskStore::Storage {
 public:
  // `defaults` must outlive the storage.
  explicit UserDefaultsPendingConnectionStorage(UserDefaults& defaults) : defaults_(defaults) {}

  std::optional<std::string> string(const std::string& key) const override;
  std::optional<double> number(const std::string& key) const override;
  void setString(const std::string& key, const std::string& value) override;
  void setNumber(const std::string& key, double value) override;
  void remove(const std::string& key) override;

 private:
  UserDefaults& defaults_;
};

namespace PendingConnectionTasks {

// The one store of the process, over UserDefaults::standard() and the system clock; created on
// first use, from any thread.
PendingConnectionTaskStore& shared();

}  // namespace PendingConnectionTasks
}  // namespace kestro
