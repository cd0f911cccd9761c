#include "core/settings/brain_route.h"

#include "core/intents/task_model_router.h"

namespace kestro {

BrainRoutePredicates BrainRoutePredicates::taskModelRouter() {
  return {&TaskModelRouter::isDeliverableBuildTask, &TaskModelRouter::isMissionOrReasoningTask,
          &TaskModelRouter::isLiveNarrationTask, &TaskModelRouter::needsCapableToolModel};
}

BrainRoute brainRoute(std::string_view text, BrainModel chosen, BrainRouteSwitches switches,
                      const BrainRoutePredicates& tests) {
  auto route = [](BrainModel model, const char* effort) {
    return BrainRoute{std::string(modelID(model)), std::string(effort)};
  };
  if (switches.accuracyBoostForScreenTasks && tests.isDeliverableBuildTask(text))
    return route(BrainModel::opus, "high");
  if (switches.preferStrongBrainForHardTasks && tests.isMissionOrReasoningTask(text) &&
      !tests.isLiveNarrationTask(text) && chosen != BrainModel::opus)
    return route(BrainModel::opus, "high");
  if (switches.accuracyBoostForScreenTasks && tests.needsCapableToolModel(text) && chosen == BrainModel::haiku)
    return route(BrainModel::sonnet, "medium");
  return route(chosen, "low");
}

}  // namespace kestro
