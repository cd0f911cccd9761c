#include "core/session/suggestion_chips.h"

namespace kestro::SuggestionChips {

std::string acceptSeed(std::string_view projectName) {
  return "Let's pick " + std::string(projectName) + " back up. Remind me where we left off and suggest the next step.";
}

std::map<std::string, std::string> receiptDetail(std::string_view outcome, std::string_view project) {
  return {{"outcome", std::string(outcome)}, {"project", std::string(project)}};
}

std::map<std::string, std::string> surfacedDetail(const ProactiveChip& chip) {
  std::map<std::string, std::string> detail = receiptDetail("surfaced", chip.projectName);
  detail["idle_days"] = std::to_string(chip.idleDays);
  return detail;
}

}  // namespace kestro::SuggestionChips
