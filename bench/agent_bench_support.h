#pragma once
// Shared by the delegated agent's benchmarks (header only): the application object a runner
// needs, and an in-memory stand-in for the user defaults behind its stores.

#include <QCoreApplication>

#include <map>
#include <optional>
#include <string>

#include "core/mcp/pending_connection_task_store.h"

namespace kestro::bench {

inline void ensureApplication() {
  static int argc = 1;
  static char name[] = "agent_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
}

// The user defaults' stand-in: the stores read and write a map.
class MemoryStorage final : public PendingConnectionTaskStore::Storage {
 public:
  std::optional<std::string> string(const std::string& key) const override {
    auto it = strings_.find(key);
    return it == strings_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<double> number(const std::string& key) const override {
    auto it = numbers_.find(key);
    return it == numbers_.end() ? std::nullopt : std::optional<double>(it->second);
  }
  void setString(const std::string& key, const std::string& value) override { strings_[key] = value; }
  void setNumber(const std::string& key, double value) override { numbers_[key] = value; }
  void remove(const std::string& key) override {
    strings_.erase(key);
    numbers_.erase(key);
  }

 private:
  std::map<std::string, std::string> strings_;
  std::map<std::string, double> numbers_;
};

}  // namespace kestro::bench
