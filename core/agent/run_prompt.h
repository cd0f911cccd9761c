#pragma once
// The text that goes with a delegated task to the model, split by how long it stays valid: the
// cacheable context (memory, installed Shortcuts, the connected-app router workflow), the volatile
// context (what the integration memory knows now), the system prompt (the agent's base prompt and
// the cacheable context) and the per-turn context of the first step (time and place, the guidance
// the kind of ask calls for, a stalled task to resume, today's plan, matching skills).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agent/run_routing.h"
#include "core/skills/skill.h"

namespace kestro {

// Today's plan for an ask about it, as the proactive assistant words it: whether the ask is about
// today's plan, and the prompt block for a plan summary. Without it no plan piece is added.
struct TodayPlanPrompt {
  std::function<bool(std::string_view task)> isTodayPlanAsk;
  std::function<std::string(std::string_view planSummary)> contextBlock;
};

}  // namespace kestro

namespace kestro::RunPrompt {

// The non-empty pieces (a piece of only white space counts) joined with `separator`.
std::string joinPieces(const std::vector<std::string>& pieces, std::string_view separator);

// Memory block, Shortcuts block, router workflow (for the surface's names), by blank lines.
std::string cacheableContext(std::string_view memoryBlock, const std::vector<std::string>& availableShortcuts,
                             const std::vector<std::string>& surfaceToolNames);
// The integration memory's prompt block and its known schemas for the task, by blank lines.
std::string volatileContext(std::string_view memoryPromptBlock, std::string_view knownSchemaBlock);
// The agent's base prompt and the cacheable context, by a blank line.
std::string systemPrompt(std::string_view cacheableContext);

// The block that resumes a task stalled on a missing app connection; "" when nothing is stalled
// or the stalled task is this very task (character for character). Notes, even empty ones, add a
// sentence on the work already done.
std::string resumeAfterConnect(const std::optional<std::string>& stalledTask, const std::optional<std::string>& notes,
                               std::string_view currentTask);

// What the first step's per-turn context is made of, besides the routing flags.
struct TurnContextInput {
  std::string_view task;
  RunIntentFlags flags;
  bool isMission = false;
  std::string turnFacts;         // the bracketed time, place, application, window and tab line
  std::string resumeContext;     // resumeAfterConnect's block
  std::string todayPlanBlock;    // the plan block of a today-plan ask, else ""
  std::string skills;            // the matching skills' blocks
};
// The nine pieces in their fixed order, the non-empty ones joined with one space.
std::string turnContext(const TurnContextInput& input);

// The plan piece: the block for the provider's summary when the ask is about today's plan and the
// summary is not blank; "" otherwise (the provider is asked only for such an ask).
std::string todayPlanBlock(std::string_view task, const TodayPlanPrompt& prompt,
                           const std::function<std::optional<std::string>()>& planSummary);

// The skills of the task: at most 2, best first.
std::string skillsBlock(std::string_view task, const std::optional<std::string>& frontmostApp,
                        const std::vector<Skill>& catalog);

}  // namespace kestro::RunPrompt
