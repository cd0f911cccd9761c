#pragma once
// Today's plan for the delegated agent: when an ask is about today's plan, the run's first step
// gets the cards planned overnight (those created today, else the live ones) as a context block.

#include <optional>
#include <string>

#include "app/base/clock.h"
#include "core/agent/run_prompt.h"

namespace kestro {

class MorningDraftStore;
class VoiceAgentRunner;

class TodayPlanProvider {
 public:
  // `timeZone`: the IANA zone of "today" (empty: the system's).
  TodayPlanProvider(MorningDraftStore& store, const Clock& clock, std::string timeZone = {});

  // The summary of today's cards (every status, in stored order), or of the live cards when
  // none was made today; none without cards.
  std::optional<std::string> summary() const;
  // The ask test and the block's wording.
  static TodayPlanPrompt prompt();
  // Fills the agent's today-plan seam (its prompt and its provider).
  void install(VoiceAgentRunner& runner) const;

 private:
  MorningDraftStore& store_;
  const Clock& clock_;
  std::string timeZone_;
};

}  // namespace kestro
