#pragma once
// Is a delegated task only a request to show again what the agent just made ("show me what you
// made", "where did it go?")? Such a task re-opens the last result without a model step.

#include <string_view>

namespace kestro::DelegationFastPath {

bool isShowArtifactRequest(std::string_view task);

}  // namespace kestro::DelegationFastPath
