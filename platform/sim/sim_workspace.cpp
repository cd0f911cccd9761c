#include "platform/sim/sim_workspace.h"

namespace kestro::platform {

void SimWorkspace::activate(std::optional<RunningApplication> app) {
  frontmost_ = std::move(app);
  emit applicationActivated(frontmost_);
}

}  // namespace kestro::platform
