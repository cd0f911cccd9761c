#pragma once
// The record of the delegated run that stopped unfinished lives in the user defaults, so a
// "continue" after a relaunch still finds it.

#include "core/agent/unfinished_run_store.h"

namespace kestro::UnfinishedRuns {

// The process's store, over UserDefaults::standard() and the system clock; created on first use.
UnfinishedRunStore& shared();

}  // namespace kestro::UnfinishedRuns
