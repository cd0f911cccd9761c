#pragma once
// An idle time the test sets.

#include "platform/idle.h"

namespace kestro::platform {

class SimIdle final : public Idle {
 public:
  double secondsSinceLastInput() override { return seconds; }
  double seconds = 0;
};

}  // namespace kestro::platform
