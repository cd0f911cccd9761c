/*
 * Keeps one ask and its frontmost application together behind a mutex. A write replaces the whole
 * pair and readers get copies, so code that needs both values should take one `snapshot`: another
 * thread may write between calls to the two getters.
 */
#include "core/intents/turn_routing_context.h"

#include "core/text/text.h"

namespace kestro {

TurnRoutingContext& TurnRoutingContext::shared() {
  static TurnRoutingContext instance;
  return instance;
}

void TurnRoutingContext::set(std::string_view userText, const std::optional<std::string>& frontmostApp) {
  Snapshot next;
  next.userText = text::trimmed(userText);
  if (frontmostApp) {
    std::string app = text::trimmed(*frontmostApp);
    if (!app.empty()) next.frontmostApp = std::move(app);
  }
  // Trimming is done by now, so the lock is held just for the move.
  std::lock_guard lock(mutex_);
  state_ = std::move(next);
}

void TurnRoutingContext::clear() {
  std::lock_guard lock(mutex_);
  state_ = Snapshot{};
}

TurnRoutingContext::Snapshot TurnRoutingContext::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string TurnRoutingContext::userText() const {
  std::lock_guard lock(mutex_);
  return state_.userText;
}

std::optional<std::string> TurnRoutingContext::frontmostApp() const {
  std::lock_guard lock(mutex_);
  return state_.frontmostApp;
}

}  // namespace kestro
