/*
 * Walks the projects once, keeping the best candidate so far, and turns the winner into a chip
 * with its message. The key tested against both sets is the one the chip carries, so a caller that
 * passes a chip's key back in has that project skipped.
 */
#include "core/proactive/proactive_engine.h"

#include "core/text/collation.h"
#include "core/text/text.h"

namespace kestro::ProactiveEngine {

std::string triggerKey(std::string_view entityID) { return std::string(triggerKeyPrefix) + std::string(entityID); }

std::string message(std::string_view projectName, int idleDays) {
  const std::string span = idleDays == 1 ? std::string("a day") : std::to_string(idleDays) + " days";
  return "You haven't touched " + std::string(projectName) + " in " + span + ". Want to pick it back up?";
}

std::optional<Suggestion> stalledProject(const std::vector<ProjectSignal>& projects,
                                         std::chrono::system_clock::time_point now, Config config,
                                         const std::set<std::string>& suppressedKeys,
                                         const std::set<std::string>& recentlySuggestedKeys) {
  // Points into the caller's vector, which stays unchanged during the scan.
  const ProjectSignal* best = nullptr;
  long long bestDays = 0;
  std::string bestLowered;
  std::optional<text::StandardCollator> collator;
  for (const ProjectSignal& signal : projects) {
    const std::string key = triggerKey(signal.entityID);
    if (suppressedKeys.count(key) || recentlySuggestedKeys.count(key)) continue;
    const double seconds = std::chrono::duration<double>(now - signal.lastActiveAt).count();
    // Three days less a second gives 2, not 3. A future date gives zero or less, so a minimum of
    // at least 1 keeps it out.
    const auto days = static_cast<long long>(seconds / 86'400.0);  // truncated toward zero
    if (days < config.minIdleDays || days > config.maxIdleDays) continue;
    std::string lowered = text::lowercased(signal.name);
    bool better = !best || days < bestDays;
    if (best && days == bestDays) {
      // Created at the first tie, so a scan without equal days never builds a collator.
      if (!collator) collator.emplace();
      // Case folded first, so names that differ only in case tie and the earlier one stays.
      better = collator->compare(lowered, bestLowered) < 0;
    }
    if (better) {
      best = &signal;
      bestDays = days;
      bestLowered = std::move(lowered);
    }
  }
  if (!best) return std::nullopt;
  // Fits an int, because the accepted days never exceed maxIdleDays.
  const int idle = static_cast<int>(bestDays);
  return Suggestion{best->entityID, best->name, idle, triggerKey(best->entityID), message(best->name, idle)};
}

}  // namespace kestro::ProactiveEngine
