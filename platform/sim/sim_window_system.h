#pragma once
// A scriptable window system for tests: overlays available and a compositor running unless
// told otherwise.

#include "platform/window_system.h"

namespace kestro::platform {

class SimWindowSystem final : public WindowSystem {
 public:
  std::optional<std::string> overlaysUnavailableReason() const override { return unavailable_; }
  bool hasCompositor() override { return compositor_; }
  void setUnavailable(std::optional<std::string> reason) { unavailable_ = std::move(reason); }
  void setCompositor(bool running) { compositor_ = running; }

 private:
  std::optional<std::string> unavailable_;
  bool compositor_ = true;
};

}  // namespace kestro::platform
