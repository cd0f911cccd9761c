/*
 * Builds prompt text by joining pieces, where an empty string means "nothing to add": each builder
 * returns one when its condition fails, and joinPieces drops it together with its separator. The
 * longer-lived contexts are separated by blank lines, the per-turn context by single spaces. The
 * resume, plan and skills blocks come from their own functions and reach turnContext as ready
 * strings in its input. Nothing here keeps state between calls.
 */
#include "core/agent/run_prompt.h"

#include "core/agent/agent_guidance.h"
#include "core/guides/teach_intent.h"
#include "core/intents/document_artifact_intent.h"
#include "core/intents/local_media_intent.h"
#include "core/intents/natural_typing_intent.h"
#include "core/intents/session_prompt.h"
#include "core/skills/skill_router.h"
#include "core/text/text.h"

namespace kestro::RunPrompt {

namespace {

constexpr int kSkillLimit = 2;

// The order of the tests is the priority: a tour or cursor drive beats annotate, which beats
// screen teach, so at most one guidance text is returned. wholeDocument counts only inside the
// first branch.
std::string screenGuidance(const RunIntentFlags& f) {
  if (f.tour || f.cursorDrive) {
    return f.wholeDocument ? AgentGuidance::wholeDocumentTourGuidance() : AgentGuidance::screenTourGuidance();
  }
  if (f.annotate) return std::string(TeachIntent::annotateGuidance);
  if (f.screenTeach) return std::string(TeachIntent::guidance);
  return {};
}

}  // namespace

std::string joinPieces(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string joined;
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    // Tests the text built so far, not the position, so leading empty pieces leave no stray
    // separator: {"", "a", "b"} with "|" gives "a|b".
    if (!joined.empty()) joined.append(separator);
    joined += piece;
  }
  return joined;
}

std::string cacheableContext(std::string_view memoryBlock, const std::vector<std::string>& availableShortcuts,
                             const std::vector<std::string>& surfaceToolNames) {
  return joinPieces({std::string(memoryBlock), SessionPrompt::cacheableContext(availableShortcuts),
                     SessionPrompt::toolRouterGuidance(surfaceToolNames)},
                    "\n\n");
}

std::string volatileContext(std::string_view memoryPromptBlock, std::string_view knownSchemaBlock) {
  return joinPieces({std::string(memoryPromptBlock), std::string(knownSchemaBlock)}, "\n\n");
}

std::string systemPrompt(std::string_view cacheableContext) {
  return joinPieces({AgentGuidance::delegateSystemPromptBase(), std::string(cacheableContext)}, "\n\n");
}

std::string resumeAfterConnect(const std::optional<std::string>& stalledTask, const std::optional<std::string>& notes,
                               std::string_view currentTask) {
  if (!stalledTask || *stalledTask == currentTask) return {};
  std::string text =
      "RESUME AFTER CONNECT: The user's earlier ask stalled because an app account wasn't connected, and a sign-in "
      "page was opened for them. That earlier ask was: \"";
  text += *stalledTask;
  text +=
      "\". If the current request says the connection is done (\"done\", \"connected\", \"go ahead\"), asks you to "
      "continue, or restates that same ask, then that earlier task IS the job — complete it fully now without asking "
      "the user to repeat anything. If the current request is clearly a different topic, just do the current "
      "request.";
  // Only the presence of notes is tested, so an empty string still adds the sentence, which then
  // ends right after its colon.
  if (notes) text += " When resuming it, skip work these notes show as already done: " + *notes;
  return text;
}

std::string turnContext(const TurnContextInput& input) {
  const RunIntentFlags& f = input.flags;
  return joinPieces(
      {
          input.turnFacts,
          input.isMission ? AgentGuidance::missionGuidance() : std::string(),
          screenGuidance(f),
          f.typing ? std::string(NaturalTypingIntent::guidance) : std::string(),
          f.artifact ? DocumentArtifactIntent::guidance(input.task) : std::string(),
          LocalMediaIntent::isLocalMediaAsk(input.task) ? LocalMediaIntent::guidance(input.task) : std::string(),
          input.resumeContext,
          input.todayPlanBlock,
          input.skills,
      },
      " ");
}

std::string todayPlanBlock(std::string_view task, const TodayPlanPrompt& prompt,
                           const std::function<std::optional<std::string>()>& planSummary) {
  // The function objects are tested before use because calling an empty std::function throws. The
  // ask test comes last, and a failure returns before the summary is fetched.
  if (!prompt.isTodayPlanAsk || !prompt.contextBlock || !planSummary || !prompt.isTodayPlanAsk(task)) return {};
  const std::optional<std::string> summary = planSummary();
  // A blank summary has to be stopped here, since a heading wrapped around it would no longer be
  // an empty piece that joinPieces can drop.
  if (!summary || text::isBlank(*summary)) return {};
  return prompt.contextBlock(*summary);
}

std::string skillsBlock(std::string_view task, const std::optional<std::string>& frontmostApp,
                        const std::vector<Skill>& catalog) {
  return SkillRouter::injection(task, frontmostApp, catalog, kSkillLimit);
}

}  // namespace kestro::RunPrompt
