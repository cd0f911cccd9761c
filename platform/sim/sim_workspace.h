#pragma once
// A scriptable workspace for tests: the frontmost application is whatever the test last set.

#include "platform/workspace.h"

namespace kestro::platform {

class SimWorkspace final : public Workspace {
  Q_OBJECT
 public:
  std::optional<RunningApplication> frontmostApplication() override { return frontmost_; }
  // Makes `app` frontmost and emits `applicationActivated` (also when it was frontmost already,
  // as a window of the same application being activated does).
  void activate(std::optional<RunningApplication> app);

  static RunningApplication app(std::string id, std::string name = {}, std::int64_t pid = 0) {
    return {std::move(id), std::move(name), pid};
  }

 private:
  std::optional<RunningApplication> frontmost_;
};

}  // namespace kestro::platform
