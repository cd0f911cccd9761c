#pragma once
// A scriptable global input monitor for tests: `deliver` hands an event to every installed
// monitor whose mask and scope take it, the way the real one does on the main thread.

#include <map>

#include "platform/input_monitor.h"

namespace kestro::platform {

class SimInputMonitor final : public GlobalInputMonitor {
 public:
  bool isAvailable() const override { return available_; }
  std::optional<int> addMonitor(std::uint32_t mask, Handler handler, Scope scope) override;
  void removeMonitor(int token) override;

  void setAvailable(bool available) { available_ = available; }
  // Monitors asked for any of these event types are refused (absent token).
  void setRefusedMask(std::uint32_t mask) { refusedMask_ = mask; }
  // `ownWindow`: the event was aimed at one of Kestro's windows.
  void deliver(const InputEvent& event, bool ownWindow = false);
  std::size_t monitorCount() const { return monitors_.size(); }

 private:
  struct Entry {
    std::uint32_t mask;
    Handler handler;
    Scope scope;
  };
  bool available_ = true;
  std::uint32_t refusedMask_ = 0;
  int next_ = 1;
  std::map<int, Entry> monitors_;
};

}  // namespace kestro::platform
