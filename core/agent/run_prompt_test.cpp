/*
 * Pins the order, separators and omission rules of the prompt builders. Most expected texts are
 * put together from the same guidance functions the code calls, so rewording a guidance does not
 * break them, while moving a piece or changing a separator does. The resume block is the
 * exception: its wording is written out in full and has to change together with the code.
 */
#include "core/agent/run_prompt.h"

#include <gtest/gtest.h>

#include "core/agent/agent_guidance.h"
#include "core/guides/teach_intent.h"
#include "core/intents/document_artifact_intent.h"
#include "core/intents/local_media_intent.h"
#include "core/intents/natural_typing_intent.h"
#include "core/intents/session_prompt.h"
#include "core/text/text.h"

namespace kestro {
namespace {

TEST(RunPrompt, CacheableContextAndSystemPrompt) {
  const std::string& base = AgentGuidance::delegateSystemPromptBase();
  // No memory, no shortcuts and a surface without the router's tools leave three empty pieces, so
  // not even a separator remains.
  EXPECT_EQ(RunPrompt::cacheableContext("", {}, {"open_url"}), "");
  EXPECT_EQ(RunPrompt::systemPrompt(""), base);

  const std::string memory = "[Memory] The user's cofounder is Dana.";
  // Shortcut names that are blank or empty count as no shortcuts, so the memory stands alone with
  // no trailing blank line.
  EXPECT_EQ(RunPrompt::cacheableContext(memory, {" ", ""}, {}), memory);
  EXPECT_EQ(RunPrompt::systemPrompt(memory), base + "\n\n" + memory);

  const std::vector<std::string> router{"mcp__c__COMPOSIO_SEARCH_TOOLS", "mcp__c__COMPOSIO_GET_TOOL_SCHEMAS",
                                        "mcp__c__COMPOSIO_MULTI_EXECUTE_TOOL"};
  EXPECT_EQ(RunPrompt::cacheableContext(memory, {"Morning"}, router),
            memory + "\n\n" + SessionPrompt::cacheableContext({"Morning"}) + "\n\n" + SessionPrompt::toolRouterGuidance(router));
  EXPECT_EQ(RunPrompt::volatileContext("", "schemas"), "schemas");
  EXPECT_EQ(RunPrompt::volatileContext("links", "schemas"), "links\n\nschemas");
  // Only zero-length pieces are dropped: "" vanishes with its separator, while " " stays as a
  // piece of its own.
  EXPECT_EQ(RunPrompt::joinPieces({"a", "", " ", "b"}, "|"), "a| |b");
}

TEST(RunPrompt, ResumeBlockForAnotherTaskOnly) {
  // The literal is broken at other places than the one in the code; adjacent literals are
  // concatenated, so only the whole text matters.
  const std::string block =
      "RESUME AFTER CONNECT: The user's earlier ask stalled because an app account wasn't connected, and a sign-in "
      "page was opened for them. That earlier ask was: \"email Dana the deck\". If the current request says the "
      "connection is done (\"done\", \"connected\", \"go ahead\"), asks you to continue, or restates that same ask, "
      "then that earlier task IS the job — complete it fully now without asking the user to repeat anything. If the "
      "current request is clearly a different topic, just do the current request.";
  EXPECT_EQ(RunPrompt::resumeAfterConnect("email Dana the deck", std::nullopt, "done"), block);
  // One added full stop makes this a different task, so the block is still produced.
  EXPECT_EQ(RunPrompt::resumeAfterConnect("email Dana the deck", std::nullopt, "email Dana the deck."), block);
  EXPECT_EQ(RunPrompt::resumeAfterConnect("email Dana the deck", "(found the deck)", "done"),
            block + " When resuming it, skip work these notes show as already done: (found the deck)");
  EXPECT_EQ(RunPrompt::resumeAfterConnect("email Dana the deck", "", "done"),
            block + " When resuming it, skip work these notes show as already done: ");
  // When the current task equals the stalled one, the notes are ignored as well and nothing is
  // added.
  EXPECT_EQ(RunPrompt::resumeAfterConnect("email Dana the deck", "notes", "email Dana the deck"), "");
  EXPECT_EQ(RunPrompt::resumeAfterConnect(std::nullopt, "notes", "done"), "");
}

TEST(RunPrompt, TurnContextJoinsItsNinePiecesInOrderWithSingleSpaces) {
  // Every piece is made non-empty so that the whole order shows. The flags are set by hand: typing
  // and artifact are both true here, a pair RunIntentFlags::of does not produce, and "pause
  // spotify" brings in the media guidance through the task's words.
  RunPrompt::TurnContextInput in;
  in.task = "pause spotify";
  in.flags.tour = true;
  in.flags.typing = true;
  in.flags.artifact = true;
  in.isMission = true;
  in.turnFacts = "[Current time: 2026-05-01 09:30 UTC]";
  in.resumeContext = "RESUME";
  in.todayPlanBlock = "PLAN";
  in.skills = "[Relevant skill: A]\nbody";
  EXPECT_EQ(RunPrompt::turnContext(in),
            text::join({in.turnFacts, AgentGuidance::missionGuidance(), AgentGuidance::screenTourGuidance(),
                        std::string(NaturalTypingIntent::guidance), DocumentArtifactIntent::guidance(in.task),
                        LocalMediaIntent::guidance(in.task), "RESUME", "PLAN", in.skills},
                       " "));

  // Each case pairs a set of flags with the one screen guidance it should select. The annotate and
  // teach pair checks that annotate wins, and the default flags check that no guidance is added.
  struct Case {
    RunIntentFlags flags;
    std::string guidance;
  };
  RunIntentFlags wholeDocument;
  wholeDocument.tour = wholeDocument.wholeDocument = true;
  RunIntentFlags cursor;
  cursor.cursorDrive = true;
  RunIntentFlags annotateAndTeach;
  annotateAndTeach.annotate = annotateAndTeach.screenTeach = true;
  RunIntentFlags teach;
  teach.screenTeach = true;
  const std::vector<Case> cases{
      {wholeDocument, AgentGuidance::wholeDocumentTourGuidance()},
      {cursor, AgentGuidance::screenTourGuidance()},
      {annotateAndTeach, std::string(TeachIntent::annotateGuidance)},
      {teach, std::string(TeachIntent::guidance)},
      {RunIntentFlags{}, ""},
  };
  for (const auto& c : cases) {
    RunPrompt::TurnContextInput piece;
    // This task calls for no media guidance, so the turn facts and the screen guidance are the
    // only possible pieces.
    piece.task = "send an email to bob about the launch";
    piece.flags = c.flags;
    piece.turnFacts = "[Current time: T]";
    EXPECT_EQ(RunPrompt::turnContext(piece), c.guidance.empty() ? "[Current time: T]" : "[Current time: T] " + c.guidance);
  }
}

TEST(RunPrompt, TodayPlanOnlyForItsAskAndANonBlankSummary) {
  int asked = 0;
  const TodayPlanPrompt plan{[](std::string_view task) { return task == "what's the plan for today"; },
                             [](std::string_view summary) { return "TODAY'S PLAN " + std::string(summary); }};
  // Makes a provider that counts its calls. The answer is captured by copy because the parameter
  // is gone once the outer lambda returns; the counter is captured by reference so that all
  // providers add to the same one.
  const auto summary = [&](std::optional<std::string> answer) {
    return [&asked, answer] {
      ++asked;
      return answer;
    };
  };
  EXPECT_EQ(RunPrompt::todayPlanBlock("what's the plan for today", plan, summary("two drafts")), "TODAY'S PLAN two drafts");
  EXPECT_EQ(RunPrompt::todayPlanBlock("what's the plan for today", plan, summary(" \n")), "");
  EXPECT_EQ(RunPrompt::todayPlanBlock("what's the plan for today", plan, summary(std::nullopt)), "");
  // Blank and absent summaries are rejected only after the provider has answered, so all three
  // asks count.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(RunPrompt::todayPlanBlock("open gmail", plan, summary("two drafts")), "");
  // The count has not moved: an ask about something else returns before the provider is called.
  EXPECT_EQ(asked, 3);
  // A default-constructed prompt holds empty function objects; the result is an empty block, not
  // an exception.
  EXPECT_EQ(RunPrompt::todayPlanBlock("what's the plan for today", TodayPlanPrompt{}, summary("x")), "");
}

TEST(RunPrompt, AtMostTwoSkills) {
  const auto skill = [](std::string id, std::string keyword) {
    return Skill{id, "Skill " + id, {std::move(keyword)}, {}, {}, "Body of " + id};
  };
  // All three keywords occur in the task, so the limit of two is what leaves out skill c, although
  // its keyword "quarterly" comes first in the text.
  const std::vector<Skill> catalog{skill("a", "budget"), skill("b", "spreadsheet"), skill("c", "quarterly")};
  const std::string block = RunPrompt::skillsBlock("make a quarterly budget spreadsheet", std::nullopt, catalog);
  EXPECT_EQ(block, "[Relevant skill: Skill a]\nBody of a\n\n[Relevant skill: Skill b]\nBody of b");
  EXPECT_EQ(RunPrompt::skillsBlock("hello", std::nullopt, catalog), "");
}

}  // namespace
}  // namespace kestro
