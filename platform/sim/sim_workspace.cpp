/*
 * Announces the scripted frontmost application and records each request to open something before
 * answering it, refused ones included.
 */
#include "platform/sim/sim_workspace.h"

namespace kestro::platform {

void SimWorkspace::activate(std::optional<RunningApplication> app) {
  // Stored before the signal, so a directly connected slot that asks for the frontmost application
  // gets the new one.
  frontmost_ = std::move(app);
  emit applicationActivated(frontmost_);
}

QCoro::Task<bool> SimWorkspace::openURL(std::string url) {
  openedURLs_.push_back(url);
  const bool accepted = acceptsURLs_;
  co_return accepted;
}

QCoro::Task<std::optional<std::string>> SimWorkspace::openApplication(std::string name) {
  openedApplications_.push_back(name);
  std::optional<std::string> failure = applicationFailure_;
  co_return failure;
}

}  // namespace kestro::platform
