#pragma once
// Shared by the screen-guide tests: starting a coroutine and collecting its result while a
// ManualScheduler drives its pauses.

#include "app/testing/event_loop.h"

namespace kestro::guides::testing {

using kestro::testing::start;

}  // namespace kestro::guides::testing
