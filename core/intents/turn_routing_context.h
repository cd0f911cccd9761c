#pragma once
// The words of the ask being served right now and the frontmost application when it was asked,
// so that tools run later in the same turn (which receive only their own arguments) can look at
// the ask itself. One process-wide instance, written at the start of each turn by the session,
// the delegated agent and realtime voice (the last writer wins), read by the tool router and the
// writing lane, and cleared when the session ends. Safe to use from any thread.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

class TurnRoutingContext {
 public:
  struct Snapshot {
    std::string userText;
    std::optional<std::string> frontmostApp;
    bool operator==(const Snapshot&) const = default;
  };

  TurnRoutingContext() = default;
  TurnRoutingContext(const TurnRoutingContext&) = delete;
  TurnRoutingContext& operator=(const TurnRoutingContext&) = delete;

  static TurnRoutingContext& shared();

  // Stores the trimmed ask and the trimmed application name (absent when empty after trimming).
  void set(std::string_view userText, const std::optional<std::string>& frontmostApp);
  void clear();
  // Both values of the same write.
  Snapshot snapshot() const;

  std::string userText() const;
  std::optional<std::string> frontmostApp() const;

 private:
  mutable std::mutex mutex_;
  Snapshot state_;
};

}  // namespace kestro
