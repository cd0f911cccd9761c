/*
 * Keeps handlers in a map by token and calls those whose mask and scope fit a delivered event.
 */
#include "platform/sim/sim_input_monitor.h"

#include <vector>

namespace kestro::platform {

std::optional<int> SimInputMonitor::addMonitor(std::uint32_t mask, Handler handler, Scope scope) {
  // One shared bit is enough to refuse: a mask of 6 fails against a refused mask of 2.
  if (!available_ || (mask & refusedMask_) || !handler) return std::nullopt;
  int token = next_++;
  monitors_.emplace(token, Entry{mask, std::move(handler), scope});
  return token;
}

void SimInputMonitor::removeMonitor(int token) { monitors_.erase(token); }

void SimInputMonitor::deliver(const InputEvent& event, bool ownWindow) {
  // A handler may remove monitors: collect first.
  std::vector<Handler> targets;
  // Tokens only grow, so handlers run in the order they were added.
  for (const auto& [token, entry] : monitors_) {
    if (!(entry.mask & maskOf(event.type))) continue;
    if (ownWindow && entry.scope == Scope::OtherApplications) continue;
    targets.push_back(entry.handler);
  }
  // These are copies, so a handler removed by an earlier one still gets this event.
  for (const auto& h : targets) h(event);
}

}  // namespace kestro::platform
