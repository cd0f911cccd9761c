// Tool calls in the classic session with a scripted model and scripted tools: the gate and the
// confirmation card, the 25 s time-out, execution with its receipts and narration, the routing of
// results into the loop, batches and their endings, and results that come too late.

#include <gtest/gtest.h>

#include "app/session/session_model.h"
#include "app/session/session_test_support.h"
#include "core/tools/tool_failure_wording.h"
#include "core/text/text.h"
#include "core/tools/tool_output_budget.h"

namespace kestro {
namespace {

using testing::replyText;
using testing::SessionRig;
using Args = std::map<std::string, std::string>;

// Every call built here claims the built-in origin, even one with an MCP tool's name, so a test
// can tell that the origin on the finished run came from the registry. Batches pass their own ids,
// because the default "t1" would otherwise repeat within one reply.
ToolCall toolCall(std::string name, Args args = {}, std::string id = "t1") {
  return ToolCall(std::move(id), std::move(name), std::move(args), ToolOrigin::builtin(), std::nullopt);
}

// The calls are taken by value and moved into the reply, so a test can pass a braced list or a
// table row that it still needs for later checks.
LLMReply replyCalls(std::vector<ToolCall> calls) {
  LLMReply reply{"", LLMUsage{50, 0, 0, 10}, std::move(calls), false};
  return reply;
}

// Each test gets a fresh rig with eager actions off, so a call that needs a yes stops at the card.
// Tests about execution, narration or late results turn eager actions on first.
class SessionToolsTest : public ::testing::Test {
 protected:
  // The settings change after the rig has already made its session, and the tests rely on the
  // session seeing the change at its next call.
  SessionToolsTest() {
    rig.settings.setEagerActions(false);
    // The application in front when a press is confirmed. The first test finds this name again as
    // the context of the verify sequence.
    rig.frontmostApp = "Mail";
  }
  void ask(const std::string& words) { rig.ask(words); }
  void answer(LLMResult<LLMReply> reply) { rig.answer(std::move(reply)); }
  // Lets a finished tool's result reach the session.
  void settleTools() { rig.settle([&] { return !session.pendingTool() || session.state() == HUDState::awaitingConfirm; }); }
  // Copies the tool receipts in the order they were written, so back() is the latest tool call and
  // the count is not disturbed by receipts of other kinds.
  std::vector<testing::Receipt> toolReceipts() const {
    std::vector<testing::Receipt> out;
    for (const auto& r : rig.receipts)
      if (r.kind == "tool_call") out.push_back(r);
    return out;
  }
  // Returns a fresh copy on each call. An empty list has no back(), which is why the tests assert
  // that it is not empty before they read the last line.
  std::vector<std::string> spoken() const {
    std::vector<std::string> lines = rig.speaker.spoken;
    return lines;
  }

  // Must stay declared above the session reference: members are initialised in declaration order,
  // and the reference binds to the session this rig owns.
  SessionRig rig;
  SessionModel& session = *rig.session;
};

TEST_F(SessionToolsTest, AConfirmedPressRunsTheCallShownOnTheCard) {
  // The key is the snapshot id and the element index, the same 1 and 0 the call passes as strings.
  // This label is what turns the bare index into “Next” on the card.
  rig.elementLabels[{1, 0}] = "Next";
  // Moves the clock by 0.042 s while the tool is running, which is where the receipt's duration_ms
  // of 42 comes from.
  rig.tools.beforeAnswer = [this] { rig.clock.advanceSeconds(0.042); };
  ask("go to the next page");
  answer(replyCalls({toolCall("screen_act", {{"snapshot_id", "1"}, {"index", "0"}, {"action", "press"}})}));

  EXPECT_EQ(session.state(), HUDState::awaitingConfirm);
  EXPECT_EQ(session.pendingSummary(), "Press \u201cNext\u201d on screen \u2014 go ahead?");
  // One "name: value" line per argument, sorted by name and not in the order given: snapshot_id
  // was passed first but is listed last.
  EXPECT_EQ(session.pendingDetails(), (std::vector<std::string>{"action: press", "index: 0", "snapshot_id: 1"}));
  EXPECT_TRUE(rig.tools.runs.empty());
  // Shows only that something is scheduled while the card is up. The 25 s limit itself is measured
  // in the time-out test.
  EXPECT_TRUE(rig.scheduler.pendingCount() > 0);
  ASSERT_FALSE(spoken().empty());
  EXPECT_NE(spoken().back().find("Next"), std::string::npos);

  session.confirmPendingTool();
  // The ask was step 1. Step 2 is the session handing the press's result back to the model, so
  // waiting for it also means that the tool has run and its receipt is written.
  ASSERT_TRUE(rig.awaitSteps(2));
  ASSERT_EQ(rig.tools.runs.size(), 1u);
  EXPECT_EQ(rig.tools.runs[0]->call.rawArgumentsJSON, std::nullopt);
  EXPECT_EQ(rig.model.last().userMessage, "(continue 1)");
  const auto receipts = toolReceipts();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_TRUE(receipts[0].success);
  // The whole map is compared, so a detail that is added or dropped fails here. Each argument is
  // recorded under its name with "arg_" in front.
  EXPECT_EQ(receipts[0].detail, (std::map<std::string, std::string>{{"tool", "screen_act"},
                                                                     {"outcome", "approved"},
                                                                     {"duration_ms", "42"},
                                                                     {"arg_action", "press"},
                                                                     {"arg_index", "0"},
                                                                     {"arg_snapshot_id", "1"}}));
  // The confirmed press opens a run of follow-up presses: 8 are left, and they are tied to the
  // application that was in front.
  EXPECT_TRUE(session.verifySequence().isActive);
  EXPECT_EQ(session.verifySequence().remaining, 8);
  EXPECT_EQ(session.verifySequence().context, "Mail");
  EXPECT_EQ(session.pendingSummary(), "");
  EXPECT_TRUE(session.pendingDetails().empty());
  // The next press in the same application runs without a question and takes a step.
  answer(replyCalls({toolCall("screen_act", {{"snapshot_id", "2"}, {"index", "1"}})}));
  EXPECT_EQ(rig.tools.runs.size(), 2u);
  EXPECT_EQ(toolReceipts().back().detail.at("outcome"), "auto_run");
  // The first press left 8 and this one used one, so 7 remain. The confirmed press itself was not
  // counted against the 8.
  EXPECT_EQ(session.verifySequence().remaining, 7);
}

TEST_F(SessionToolsTest, NoAnswerIn25SecondsDeniesAndALateTimeoutDoesNothing) {
  ask("open my notes");
  answer(replyCalls({toolCall("send_imessage", {{"to", "Mom"}, {"text", "hi"}})}));
  ASSERT_EQ(session.state(), HUDState::awaitingConfirm);
  // The two advances stop at 24.9 s and 25.1 s, on either side of the 25 s limit, so a time-out
  // that is early or late by more than 0.1 s fails.
  rig.scheduler.advance(24.9);
  EXPECT_EQ(session.state(), HUDState::awaitingConfirm);
  rig.scheduler.advance(0.2);
  // Not run, and told like every ask that failed.
  EXPECT_EQ(session.state(), HUDState::error);
  // The user reads a full sentence, while the receipt below keeps the short code "timeout" both as
  // outcome and as error message.
  EXPECT_EQ(session.lastError(), "I didn\u2019t hear a yes or no, so I didn\u2019t go ahead.");
  EXPECT_FALSE(session.pendingTool());
  ASSERT_EQ(toolReceipts().size(), 1u);
  EXPECT_EQ(toolReceipts()[0].detail.at("outcome"), "timeout");
  EXPECT_EQ(toolReceipts()[0].errorMessage, "timeout");
  EXPECT_TRUE(session.chatHistory().empty());  // only a declined message leaves a note
  EXPECT_TRUE(rig.tools.runs.empty());

  // Answered in time: the armed time-out finds nothing to deny.
  ask("text her again");
  answer(replyCalls({toolCall("send_imessage", {{"to", "Mom"}, {"text", "hi"}})}));
  session.confirmPendingTool();
  rig.settle();
  // Goes well past the second card's 25 s. The count stays at two, one timed out and one approved;
  // a time-out that still acted after the yes would add a third receipt.
  rig.scheduler.advance(30);
  EXPECT_EQ(toolReceipts().size(), 2u);
  EXPECT_EQ(toolReceipts().back().detail.at("outcome"), "approved");
}

TEST_F(SessionToolsTest, ADeclinedMessageLeavesTheDraftForTheModel) {
  ask("tell Mom I'm late");
  answer(replyCalls({toolCall("send_imessage", {{"to", "Mom"}, {"text", "running late"}})}));
  session.denyPendingTool("user_denied");
  // Entry 0 is the user's ask and entry 1 the note for the model. The note repeats the card's
  // summary, so the model has the exact draft to refine on the next ask.
  ASSERT_EQ(session.chatHistory().size(), 2u);
  EXPECT_EQ(session.chatHistory()[1].text,
            "I drafted: Text Mom: \u201crunning late\u201d \u2014 send it?. The user said no. Wait for their refinement "
            "(e.g. tone change, content swap) and try again with the same tool.");
  ASSERT_EQ(toolReceipts().size(), 1u);
  EXPECT_EQ(toolReceipts()[0].detail.at("outcome"), "user_denied");
  EXPECT_FALSE(toolReceipts()[0].success);
  EXPECT_EQ(session.state(), HUDState::idle);
  EXPECT_TRUE(rig.tools.runs.empty());
  // A second yes or no after the answer does nothing.
  session.confirmPendingTool();
  EXPECT_TRUE(rig.tools.runs.empty());
}

// Three calls meet three fates: open_app runs without a question even with eager actions off, the
// message stops at the card, and find_file never gets its turn.
TEST_F(SessionToolsTest, InABatchTheDeclineNoteComesBeforeTheSkippedNotes) {
  ask("open notes, text Mom, then find the file");
  answer(replyCalls({toolCall("open_app", {{"name", "Notes"}}, "a"), toolCall("send_imessage", {{"to", "Mom"}, {"text", "hi"}}, "b"),
                     toolCall("find_file", {{"query", "x"}}, "c")}));
  ASSERT_EQ(session.state(), HUDState::awaitingConfirm);
  // The queue is already empty while the card is still up, so find_file is given up at the pause
  // and not at the answer. Its note must nevertheless come after the decline note.
  EXPECT_FALSE(session.batch().hasQueued());
  session.denyPendingTool("user_denied");
  // The whole batch shares one history entry, with its notes joined by line breaks in call order,
  // so the size is 2 and not one entry per tool.
  ASSERT_EQ(session.chatHistory().size(), 2u);
  EXPECT_EQ(session.chatHistory()[1].text,
            "(open_app returned)\nopen_app done\n"
            "I drafted: Text Mom: \u201chi\u201d \u2014 send it?. The user said no. Wait for their refinement (e.g. tone "
            "change, content swap) and try again with the same tool.\n"
            "(skipped find_file \u2014 it was queued behind a confirmation pause; issue it again if it's still needed)");
  EXPECT_FALSE(session.batch().isActive());
  EXPECT_EQ(rig.model.steps.size(), 1u);  // the model is not asked again
}

// Each row sends one batch and fixes its complete history note, whether the model gets another
// step, and the final state. A failed, unknown, blocked or unpermitted call ends the batch; the
// calls behind it are noted as skipped, and the finished results before it are kept.
TEST_F(SessionToolsTest, BatchEndings) {
  struct Case {
    std::string label;
    std::vector<ToolCall> calls;
    // Runs before the session begins, to script a failure or a refusal. It may be null when the
    // default answers will do.
    std::function<void(SessionRig&)> setup;
    std::string history;
    // True when the results go back to the model for a second step. A batch that stopped early
    // leaves the model at one step and the session in error.
    bool continues;
    HUDState state;
  };
  // The shared ending of the skip notes after a call that did not succeed. A successful press also
  // drops the rest, but with its own wording, because there the reason is a changed screen.
  const std::string stopped = " \u2014 an earlier tool in this batch did not run to success; re-plan from the results above)";
  const std::vector<Case> cases = {
      {"all done", {toolCall("find_file", {}, "a"), toolCall("list_folder", {}, "b"), toolCall("take_screenshot", {}, "c")},
       nullptr, "(find_file returned)\nfind_file done\n(list_folder returned)\nlist_folder done\n(take_screenshot returned)\ntake_screenshot done", true,
       HUDState::thinking},
      {"a failure", {toolCall("find_file", {}, "a"), toolCall("list_folder", {}, "b"), toolCall("take_screenshot", {}, "c")},
       [](SessionRig& r) { r.tools.byName["list_folder"] = {false, "No such folder."}; },
       "(find_file returned)\nfind_file done\nI tried list_folder but it failed: No such folder.\n(skipped take_screenshot" + stopped, false,
       HUDState::error},
      {"an unknown tool", {toolCall("find_file", {}, "a"), toolCall("fly_away", {}, "b"), toolCall("list_folder", {}, "c")},
       nullptr, "(find_file returned)\nfind_file done\n(tool fly_away is not available and was not run)\n(skipped list_folder" + stopped, false,
       HUDState::error},
      {"blocked", {toolCall("find_file", {}, "a"), toolCall("run_app_action", {{"app", "Nope"}, {"action", "x"}}, "b")},
       nullptr, "(find_file returned)\nfind_file done\n(run_app_action blocked: Kestro can't do \u201cx\u201d in Nope \u2014 it's not an allowed action. It was not run.)", false,
       HUDState::error},
      {"a missing permission", {toolCall("screen_snapshot", {}, "a"), toolCall("find_file", {}, "b")},
       [](SessionRig& r) { r.refusals["screen_snapshot"] = {"Kestro needs accessibility access.", "accessibility_not_granted"}; },
       "I couldn't run screen_snapshot: Kestro needs accessibility access.\n(skipped find_file" + stopped, false, HUDState::error},
      {"a press drops the rest", {toolCall("screen_act", {{"snapshot_id", "1"}, {"index", "0"}}, "a"), toolCall("screen_act", {}, "b"), toolCall("press_key", {}, "c")},
       [](SessionRig& r) { r.settings.setEagerActions(true); },
       "(screen_act returned)\nscreen_act done\n"
       "(skipped screen_act \u2014 the screen changed after the press above; plan the next action against the FRESH snapshot included in that press's result)\n"
       "(skipped press_key \u2014 the screen changed after the press above; plan the next action against the FRESH snapshot included in that press's result)",
       true, HUDState::thinking},
  };
  for (const Case& c : cases) {
    // A new rig for each row: the checks below count history entries and model steps from zero, so
    // nothing may carry over from the row before.
    SessionRig r;
    // With eager actions on, no card interrupts the batch, so each row ends for the reason in its
    // label.
    r.settings.setEagerActions(true);
    // Calling an empty std::function throws, so rows without a setup have to be skipped here.
    if (c.setup) c.setup(r);
    SessionModel& s = *r.session;
    s.beginSession(SessionStartSource::menu);
    s.submitTypedText("do the things");
    ASSERT_TRUE(r.awaitSteps(1)) << c.label;
    r.model.answer(replyCalls(c.calls));
    // Waits for both conditions, so that neither a batch still open nor a tool still executing is
    // mistaken for the ending.
    r.settle([&] { return !s.batch().isActive() && s.state() != HUDState::executing; });
    if (c.continues) ASSERT_TRUE(r.awaitSteps(2)) << c.label;
    // Lets remaining work finish before the counts are read. Without it, a second model step that
    // should not happen could arrive after the check and go unseen.
    r.settle();
    ASSERT_EQ(s.chatHistory().size(), 2u) << c.label;
    EXPECT_EQ(s.chatHistory()[0].text, "do the things") << c.label;
    EXPECT_EQ(s.chatHistory()[1].text, c.history) << c.label;
    EXPECT_EQ(r.model.steps.size(), c.continues ? 2u : 1u) << c.label;
    if (c.continues) EXPECT_EQ(r.model.last().userMessage, "(continue 1)") << c.label;
    EXPECT_EQ(s.state(), c.state) << c.label;
  }
}

TEST_F(SessionToolsTest, ALongResultIsClippedTo12000CharactersInHistory) {
  // With its 27-character heading line the note would be 20,027 characters long, well over the
  // limit.
  rig.tools.byName["screen_snapshot"] = {true, std::string(20000, 'x')};
  ask("what's on screen");
  answer(replyCalls({toolCall("screen_snapshot")}));
  ASSERT_TRUE(rig.awaitSteps(2));
  ASSERT_EQ(session.chatHistory().size(), 2u);
  const std::string& stored = session.chatHistory()[1].text;
  // The clip covers the heading and the output together, so the heading uses up part of the
  // 12,000.
  EXPECT_EQ(stored, ToolOutputBudget::clip("(screen_snapshot returned)\n" + std::string(20000, 'x'), 12000));
  // The bound is a little above 12,000 because the clipped text may carry some characters beyond
  // the limit itself.
  EXPECT_LT(text::characterCount(stored), 12100u);
  // A continuing tool is not narrated.
  EXPECT_TRUE(spoken().empty());
}

TEST_F(SessionToolsTest, AResultThatArrivesAfterANewAskWritesNothing) {
  rig.settings.setEagerActions(true);
  // A held tool starts but gives no answer until the test calls answer(), which makes room for a
  // new ask while it is running.
  rig.tools.hold = true;
  ask("open notes");
  answer(replyCalls({toolCall("open_app", {{"name", "Notes"}})}));
  ASSERT_EQ(rig.tools.runs.size(), 1u);
  ask("never mind, what time is it");
  // The last argument picks the run by its index, here the one started for the first ask.
  rig.tools.answer(true, "Opened Notes.", 0);
  rig.settle();
  EXPECT_TRUE(toolReceipts().empty());
  EXPECT_TRUE(session.chatHistory().empty());
  EXPECT_NE(session.lastAssistantText(), "Opened Notes.");
  EXPECT_TRUE(spoken().empty());
  // This state belongs to the second ask, which still waits for its own reply. The late result
  // must not move it to speaking or to an error.
  EXPECT_EQ(session.state(), HUDState::thinking);
}

TEST_F(SessionToolsTest, AFailureOutsideABatchIsSpokenShownAndFiled) {
  rig.settings.setEagerActions(true);
  rig.tools.byName["open_app"] = {false, "Notes isn't installed."};
  ask("open notes");
  answer(replyCalls({toolCall("open_app", {{"name", "Notes"}})}));
  EXPECT_EQ(session.state(), HUDState::error);
  // One failure is told in four forms: bare as the error and in the receipt, with the tool's name
  // in the history, and with a spoken opening aloud.
  EXPECT_EQ(session.lastError(), "Notes isn't installed.");
  ASSERT_EQ(session.chatHistory().size(), 2u);
  EXPECT_EQ(session.chatHistory()[1].text, "I tried open_app but it failed: Notes isn't installed.");
  ASSERT_EQ(toolReceipts().size(), 1u);
  EXPECT_EQ(toolReceipts()[0].detail.at("outcome"), "failed");
  EXPECT_EQ(toolReceipts()[0].errorMessage, "Notes isn't installed.");
  ASSERT_FALSE(spoken().empty());
  EXPECT_EQ(spoken().back(), "That didn't work \u2014 Notes isn't installed.");
}

// A message written for the model (it names the tool and its argument) is not the user's: they
// meet the step's failure in their words, and the model its own message in the history.
TEST_F(SessionToolsTest, AFailureWordedForTheModelIsToldInTheUsersWords) {
  rig.settings.setEagerActions(true);
  const std::string forTheModel = "open_app 'name' must be an app display name (no slashes or newlines).";
  rig.tools.byName["open_app"] = {false, forTheModel};
  ask("open notes");
  answer(replyCalls({toolCall("open_app", {{"name", "Notes/x"}})}));
  EXPECT_EQ(session.state(), HUDState::error);
  // The screen and the voice get the general wording, while the history and the receipt below keep
  // the tool's own message, which the model needs to correct its argument.
  EXPECT_EQ(session.lastError(), std::string(ToolFailureWording::stepFailed));
  ASSERT_FALSE(spoken().empty());
  EXPECT_EQ(spoken().back(), "That didn't work \u2014 " + std::string(ToolFailureWording::stepFailed));
  ASSERT_EQ(session.chatHistory().size(), 2u);
  EXPECT_EQ(session.chatHistory()[1].text, "I tried open_app but it failed: " + forTheModel);
  EXPECT_EQ(toolReceipts().at(0).errorMessage, forTheModel);
}

// On its own, open_app's result is the answer: it is shown, spoken and stored word for word,
// without the "(open_app returned)" heading it gets inside a batch, and no further model step is
// needed.
TEST_F(SessionToolsTest, AFinalAnswerToolIsNarratedAndSpoken) {
  rig.settings.setEagerActions(true);
  rig.tools.byName["open_app"] = {true, "Opened Notes."};
  ask("open notes");
  answer(replyCalls({toolCall("open_app", {{"name", "Notes"}})}));
  EXPECT_EQ(session.lastAssistantText(), "Opened Notes.");
  EXPECT_EQ(session.state(), HUDState::speaking);
  // at() throws when there is no receipt, so the test fails cleanly here without an assertion on
  // the size first.
  EXPECT_EQ(toolReceipts().at(0).detail.at("outcome"), "auto_run");
  EXPECT_EQ(spoken(), std::vector<std::string>{"Opened Notes."});
  EXPECT_EQ(session.chatHistory().at(1).text, "Opened Notes.");
}

TEST_F(SessionToolsTest, AnUnknownToolIsShownAndRecordedWithItsArguments) {
  ask("fly");
  // The argument is deliberately called "tool", the same as the receipt's own key for the tool's
  // name.
  answer(replyCalls({toolCall("fly_away", {{"tool", "wings"}})}));
  EXPECT_EQ(session.lastError(), std::string(ToolFailureWording::unknownTool));
  ASSERT_FALSE(spoken().empty());
  EXPECT_EQ(spoken().back(), ToolFailureWording::unknownTool);
  EXPECT_EQ(session.state(), HUDState::error);
  ASSERT_EQ(toolReceipts().size(), 1u);
  // The prefix keeps the two apart: "tool" stays fly_away and the argument becomes arg_tool. There
  // is no duration_ms, since nothing ran.
  EXPECT_EQ(toolReceipts()[0].detail,
            (std::map<std::string, std::string>{{"tool", "fly_away"}, {"outcome", "unknown_tool"}, {"arg_tool", "wings"}}));
  // Outside a batch an unknown tool leaves no history at all, not even the ask. In a batch the
  // same case does leave a note.
  EXPECT_TRUE(session.chatHistory().empty());
}

TEST_F(SessionToolsTest, AnMcpToolResolvesThroughTheRegistryAndContinuesWithAnEmptyCaption) {
  ToolDefinition def;
  def.name = "mcp__web__fetch_page";
  def.origin = ToolOrigin::mcp("web", "fetch_page");
  def.riskClass = ToolRiskClass::low;
  // Registration is what makes the name known. An unregistered name would end as an unknown tool,
  // as in the test above.
  rig.registry.registerTools({def});
  rig.settings.setEagerActions(true);
  rig.tools.byName[def.name] = {true, "page text"};
  ask("fetch the page");
  answer(replyCalls({toolCall(def.name, {{"url", "https://a.example"}})}));
  ASSERT_TRUE(rig.awaitSteps(2));
  // The reply claimed a built-in origin, so this value can only have come from the registered
  // definition.
  EXPECT_EQ(rig.tools.runs[0]->call.origin, ToolOrigin::mcp("web", "fetch_page"));
  // The page text goes to the model through the history and is not shown as an answer, because the
  // model still has a step to take.
  EXPECT_EQ(session.lastAssistantText(), "");
  EXPECT_EQ(session.chatHistory().at(1).text, "(mcp__web__fetch_page returned)\npage text");
  EXPECT_EQ(rig.composioSaves, 1);
}

// Mend: until a Shortcuts listing succeeded any name would run unasked in eager mode.
TEST_F(SessionToolsTest, AShortcutWaitsForAYesUntilTheListingSucceeded) {
  rig.settings.setEagerActions(true);
  // The first half depends on no listing having succeeded yet. Eager mode is on, and the card
  // still appears because the name cannot be checked.
  ASSERT_FALSE(session.shortcutsListed());
  ask("run lights off");
  answer(replyCalls({toolCall("run_shortcut", {{"name", "Lights Off"}})}));
  EXPECT_EQ(session.state(), HUDState::awaitingConfirm);
  EXPECT_EQ(session.pendingSummary(), "Run Shortcut \u201cLights Off\u201d.");
  EXPECT_TRUE(rig.tools.runs.empty());

  // This rig makes its session only at make(), so the listing and the settings are in place before
  // the session first looks at them.
  SessionRig listed(false);
  // A listing that succeeded but holds no names. That differs from having no listing: now every
  // name is known to be absent.
  listed.shortcuts = ShortcutsList{{}, true, std::nullopt};
  listed.settings.setEagerActions(true);
  listed.make();
  // The listing reaches the session some time after make(). Asking before that would meet the card
  // of the first half and not the refusal.
  ASSERT_TRUE(listed.settle([&] { return listed.session->shortcutsListed(); }));
  listed.session->beginSession(SessionStartSource::menu);
  listed.session->submitTypedText("run lights off");
  ASSERT_TRUE(listed.awaitSteps(1));
  listed.model.answer(replyCalls({toolCall("run_shortcut", {{"name", "Lights Off"}})}));
  listed.settle();
  // Once the names are known, a missing one is refused outright, without a card to say yes to.
  EXPECT_EQ(listed.session->state(), HUDState::error);
  EXPECT_EQ(listed.session->lastError(), "Kestro doesn't see a Shortcut named \u201cLights Off\u201d installed.");
  EXPECT_EQ(listed.receipts.back().detail.at("outcome"), "shortcut_not_in_allowlist");
  EXPECT_TRUE(listed.tools.runs.empty());
}

// Mend: the card shows the content the user approves, not only the spoken summary.
TEST_F(SessionToolsTest, TheCardShowsWhatAFillWouldType) {
  rig.elementLabels[{3, 2}] = "Amount";
  ask("pay the invoice");
  answer(replyCalls({toolCall("screen_act", {{"snapshot_id", "3"}, {"index", "2"}, {"action", "set_value"}, {"value", "9,999.00"}})}));
  // The summary names the field but not the amount. The amount appears only in the details,
  // exactly as it would be typed.
  EXPECT_EQ(session.pendingSummary(), "Fill in \u201cAmount\u201d on screen.");
  EXPECT_EQ(session.pendingDetails(),
            (std::vector<std::string>{"action: set_value", "index: 2", "snapshot_id: 3", "value: 9,999.00"}));
  session.denyPendingTool("user_denied");
  EXPECT_TRUE(session.pendingDetails().empty());
}

TEST_F(SessionToolsTest, EndingTheSessionDropsARunningTool) {
  rig.settings.setEagerActions(true);
  rig.tools.hold = true;
  ask("open notes");
  answer(replyCalls({toolCall("open_app", {{"name", "Notes"}})}));
  session.endSession(false);
  // Counted after the end and not before, because ending a session with a tool running writes a
  // receipt of its own. Only what the late answer might add is measured.
  const std::size_t receipts = rig.receipts.size();
  rig.tools.answer(true, "Opened Notes.");
  rig.settle();
  EXPECT_EQ(rig.receipts.size(), receipts);
  EXPECT_EQ(session.lastAssistantText(), "");
}

TEST(SessionToolCancellation, EveryWayOfStoppingCancelsTheRunningToolsToken) {
  struct Case {
    const char* how;
    std::function<void(SessionRig&)> stop;
    // Decides which receipts are expected: ending the session records the dropped tool once, while
    // a new ask or a spoken stop records nothing.
    bool sessionEnds;
  };
  const std::vector<Case> cases = {
      {"a new ask", [](SessionRig& rig) { rig.ask("never mind, what time is it"); }, false},
      {"a spoken stop", [](SessionRig& rig) { rig.ask("stop"); }, false},
      {"the end of the session (triple tap, the menu)", [](SessionRig& rig) { rig.session->endSession(true); }, true},
      {"hiding the display", [](SessionRig& rig) { rig.session->submitTypedText("hide"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    SessionRig rig;
    rig.settings.setEagerActions(true);
    rig.tools.hold = true;
    rig.ask("open notes");
    rig.answer(replyCalls({toolCall("open_app", {{"name", "Notes"}})}));
    ASSERT_EQ(rig.tools.runs.size(), 1u);
    // Holding a shared pointer lets the test watch this one run through the stop, whatever happens
    // to the list of runs.
    const std::shared_ptr<testing::ScriptedTools::Run> running = rig.tools.runs[0];
    EXPECT_FALSE(running->cancel.isCancelled());

    c.stop(rig);
    // Checked before any settling: the token is cancelled within the stopping call itself. The
    // tool ends later, when it notices, which is why the next line waits.
    EXPECT_TRUE(running->cancel.isCancelled());
    ASSERT_TRUE(rig.settle([&] { return running->ended; })) << "the tool never stopped";
    // What the stopped tool answered is dropped: no receipt but the one a session end writes.
    std::vector<std::string> outcomes;
    for (const auto& r : rig.receipts)
      if (r.kind == "tool_call") outcomes.push_back(r.detail.at("outcome"));
    EXPECT_EQ(outcomes, c.sessionEnds ? std::vector<std::string>{"cancelled_session_end"} : std::vector<std::string>{});
    EXPECT_NE(rig.session->lastError(), std::optional<std::string>("stopped"));
  }
}

// Tools run one at a time across asks. Cancelling only requests a stop, so the next call has to
// wait until the old run has really ended.
TEST(SessionToolCancellation, TheNextAsksToolStartsOnlyAfterTheOldOneHasStopped) {
  SessionRig rig;
  rig.settings.setEagerActions(true);
  rig.tools.hold = true;
  rig.tools.ignoreCancel = true;  // a tool slow to stop
  rig.ask("open notes");
  rig.answer(replyCalls({toolCall("open_app", {{"name", "Notes"}})}));
  ASSERT_EQ(rig.tools.runs.size(), 1u);

  rig.ask("open mail instead");
  EXPECT_TRUE(rig.tools.runs[0]->cancel.isCancelled());
  rig.answer(replyCalls({toolCall("open_app", {{"name", "Mail"}}, "t2")}));
  rig.settle();
  // The first run is cancelled but has not ended, so the new call is still waiting. The session
  // shows executing all the same.
  EXPECT_EQ(rig.tools.runs.size(), 1u) << "the new tool started beside the old one";
  EXPECT_EQ(rig.session->state(), HUDState::executing);

  // Ends run 0 and so frees the turn. Its text is dropped, and only then does the Mail call start
  // as run 1.
  rig.tools.answer(true, "Opened Notes.", 0);
  ASSERT_TRUE(rig.settle([&] { return rig.tools.runs.size() == 2u; }));
  EXPECT_FALSE(rig.tools.runs[1]->othersRunningAtStart);
  // Each run has its own token, so cancelling the old call must not stop the new one.
  EXPECT_FALSE(rig.tools.runs[1]->cancel.isCancelled());
  rig.tools.answer(true, "Opened Mail.", 1);
  ASSERT_TRUE(rig.settle([&] { return rig.session->state() == HUDState::speaking; }));
  EXPECT_EQ(rig.session->lastAssistantText(), "Opened Mail.");

  // A call that is superseded while it still waits for its turn never runs at all.
  rig.ask("open notes again");
  rig.answer(replyCalls({toolCall("open_app", {{"name", "Notes"}}, "t3")}));
  ASSERT_EQ(rig.tools.runs.size(), 3u);
  rig.ask("no, open calendar");
  rig.answer(replyCalls({toolCall("open_app", {{"name", "Calendar"}}, "t4")}));
  rig.ask("actually open files");
  rig.answer(replyCalls({toolCall("open_app", {{"name", "Files"}}, "t5")}));
  // Run 2 was cancelled by the Calendar ask but held its turn until now. Calendar waited behind it
  // and was replaced by Files, so Files becomes run 3 and Calendar never gets an index.
  rig.tools.answer(true, "Opened Notes.", 2);
  ASSERT_TRUE(rig.settle([&] { return rig.tools.runs.size() == 4u; }));
  // Settles once more so that a Calendar call started by mistake would show up as a fifth run
  // before the count is checked again.
  rig.settle();
  ASSERT_EQ(rig.tools.runs.size(), 4u);
  EXPECT_EQ(rig.tools.runs[3]->call.arguments.at("name"), "Files");
  EXPECT_FALSE(rig.tools.runs[3]->othersRunningAtStart);
}

// The music player's commands change something and wait for a yes unless actions are eager;
// asking what plays only reads, so it runs at once.
TEST_F(SessionToolsTest, AppActionsAskOrRunAsTheirScopeSays) {
  struct Case {
    bool eager;
    std::string action;
    // Whether the card is expected. Only a changing action with eager actions off asks;
    // now_playing runs at once under either setting.
    bool asks;
    std::string summary;  // on the card when it asks
  };
  const Case cases[] = {{false, "pause", true, "Music: pause playback in Music."},
                        {false, "next_track", true, "Music: skip to the next track in Music."},
                        {false, "now_playing", false, ""},
                        {true, "pause", false, ""},
                        {true, "now_playing", false, ""}};
  for (const Case& c : cases) {
    SessionRig fresh;
    fresh.settings.setEagerActions(c.eager);
    fresh.tools.byName["run_app_action"] = {true, "Done."};
    fresh.ask("the music");
    fresh.answer(replyCalls({toolCall("run_app_action", {{"app", "music"}, {"action", c.action}})}));
    EXPECT_EQ(fresh.session->state() == HUDState::awaitingConfirm, c.asks) << c.action << " eager " << c.eager;
    if (c.asks) {
      EXPECT_TRUE(fresh.tools.runs.empty()) << c.action;
      EXPECT_EQ(fresh.session->pendingSummary(), c.summary);
      fresh.session->confirmPendingTool();
    }
    ASSERT_TRUE(fresh.settle([&] { return fresh.receipts.back().kind == "tool_call"; })) << c.action << " eager " << c.eager;
    // One run on both paths: the yes starts the call once, and nothing ran while the card was up.
    EXPECT_EQ(fresh.tools.runs.size(), 1u);
    // The outcome records how the call was allowed: by the user's yes, or without a question.
    EXPECT_EQ(fresh.receipts.back().detail.at("outcome"), c.asks ? "approved" : "auto_run") << c.action;
  }
}

}  // namespace
}  // namespace kestro
