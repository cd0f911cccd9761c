#pragma once
// Does an ask need a stronger model, and of what kind is it (screen action, content manipulation,
// deliverable build, live narration, reasoning, mission)? Model routing picks the model and
// effort from these answers; the connected-app surface gate tells work from conversation with
// `needsCapableToolModel`.

#include <string_view>

namespace kestro::TaskModelRouter {

bool isScreenActionTask(std::string_view ask);
bool isContentManipulationTask(std::string_view ask);
bool isDeliverableBuildTask(std::string_view ask);
bool isLiveNarrationTask(std::string_view ask);
bool isReasoningHeavyTask(std::string_view ask);
bool isMissionOrReasoningTask(std::string_view ask);
// Screen action, content manipulation, an outside app, live narration, live typing or a document
// file. Builds, missions and reasoning have their own tests.
bool needsCapableToolModel(std::string_view ask);

}  // namespace kestro::TaskModelRouter
