#pragma once
// Which model, at which reasoning effort, one request runs on: the user's chosen model, raised
// for deliverable builds, hard tasks and on-screen tool work when the matching switches are on.

#include <optional>
#include <string>
#include <string_view>

#include "core/llm/brain_model.h"

namespace kestro {

struct BrainRoute {
  std::string model;                  // a model identifier
  std::optional<std::string> effort;  // always set here: "low", "medium" or "high"
  friend bool operator==(const BrainRoute&, const BrainRoute&) = default;
};

// The tests of the request text; the defaults are the task router's.
struct BrainRoutePredicates {
  using Test = bool (*)(std::string_view);
  Test isDeliverableBuildTask;
  Test isMissionOrReasoningTask;
  Test isLiveNarrationTask;
  Test needsCapableToolModel;
  static BrainRoutePredicates taskModelRouter();
};

struct BrainRouteSwitches {
  bool accuracyBoostForScreenTasks = true;
  bool preferStrongBrainForHardTasks = false;
};

// The first rule that applies wins; a text test is asked only when its switch (and the earlier
// conditions of its rule) leave the rule open.
BrainRoute brainRoute(std::string_view text, BrainModel chosen, BrainRouteSwitches switches,
                      const BrainRoutePredicates& tests = BrainRoutePredicates::taskModelRouter());

}  // namespace kestro
