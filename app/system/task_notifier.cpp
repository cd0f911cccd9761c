/*
 * Asks for permission on the first post and hands later posts straight to delivery, with failures
 * going to the log.
 */
#include "app/system/task_notifier.h"

#include <iostream>

#include "core/text/text.h"
#include "platform/notifier.h"

namespace kestro {

TaskNotifier::TaskNotifier(platform::Notifier& notifier, Log log) : notifier_(notifier), log_(std::move(log)) {
  // An empty std::function throws when called, so this fallback lets the callbacks log without a
  // check.
  if (!log_) log_ = [](const std::string& line) { std::cerr << line << std::endl; };
}

void TaskNotifier::post(const std::string& title, const std::string& body) {
  if (authorizationRequested_) {
    deliver(title, body);
    return;
  }
  // Set before the answer arrives, so a second post made meanwhile is delivered and does not ask
  // again.
  authorizationRequested_ = true;
  Log log = log_;
  notifier_.requestAuthorization([this, title, body, log](bool granted, std::optional<std::string> error) {
    if (error) {
      log("[Kestro] notification authorization failed: " + *error);
      return;
    }
    if (granted) deliver(title, body);
  });
}

void TaskNotifier::deliver(const std::string& title, const std::string& body) {
  // The callback holds its own copy of the log and not `this`, so it can run after this object is
  // gone.
  Log log = log_;
  notifier_.add({title, text::prefix(body, kBodyLimit), true}, [log](std::optional<std::string> error) {
    if (error) log("[Kestro] task notification failed: " + *error);
  });
}

}  // namespace kestro
