/*
 * Runs a VoiceAgentRunner against a model, tools, clock and stores under the tests' control and
 * checks what comes of it: the Outcome, the progress labels, the receipts, the history and the
 * first model step. runToEnd() carries a task through to its Outcome; runTask() only starts it, so
 * a test can advance time, cancel or reset while a held model or tool call is still open. Replies
 * queued in model.answers are used in order, and with none queued the model gives a plain reply
 * that finishes the run. Holds and queued replies must be set before the run starts. Recorded
 * calls pile up within a test, so model.calls is cleared before firstStep() is read for a later
 * run.
 */
#include "app/agent/voice_agent_runner.h"

#include <gtest/gtest.h>

#include "app/agent/agent_run.h"
#include "app/agent/runner_test_support.h"
#include "core/agent/agent_guidance.h"
#include "core/agent/agent_test_support.h"
#include "core/guides/spatial_deixis.h"
#include "core/intents/bare_open_intent.h"
#include "core/text/text.h"
#include "core/tools/runtime_tool_registry.h"
#include "core/tools/tool_catalog.h"

namespace kestro {

namespace {

using namespace agent_testing;
using kestro::testing::start;

// Image bytes that the tests hand in and compare for equality; nothing here decodes them. The hex
// escape ends at P, which is no hex digit.
constexpr std::string_view kPNG = "\x89PNG fake";

// Looks a tool up in a whole step. The inner call is qualified because this overload hides the one
// the using-directive brings in from agent_testing.
bool offers(const StepInput& input, std::string_view name) { return agent_testing::offers(input.tools, name); }

// Wraps a ready answer as a provider's task. The parameter is by value, so it lives in the
// coroutine's frame and callers may pass a temporary.
QCoro::Task<std::optional<ScreenContext>> screen(std::optional<ScreenContext> answer) { co_return answer; }

// A provider that never answers within the test: a late answer must not be waited for. It
// answers nothing when the test is over, so that the fetch still waiting on it ends.
struct SilentScreen {
  // Shared by every fetch the provider starts; finishing it once in the destructor releases them.
  std::shared_ptr<MCPCompletion<std::optional<ScreenContext>>> pending =
      std::make_shared<MCPCompletion<std::optional<ScreenContext>>>();
  // Counts fetches begun, not answered, so a test can tell "was asked but not waited for" from
  // "was not asked".
  int asked = 0;
  ~SilentScreen() { pending->finish(std::nullopt); }
  std::function<QCoro::Task<std::optional<ScreenContext>>()> provider() {
    // The closure captures this, so the object has to stay in place, and alive, for as long as the
    // runner may call it.
    return [this]() -> QCoro::Task<std::optional<ScreenContext>> {
      ++asked;
      auto waiting = pending->wait();
      co_return co_await waiting;
    };
  }
};

// Gives the suite its own name over the shared fixture. GoogleTest builds a new fixture for each
// test, so hooks set on the runner in one test do not reach the next.
class VoiceAgentRunnerTest : public RunnerTest {};

// ---- Admission

TEST_F(VoiceAgentRunnerTest, RefusesAnEmptyTaskAndACallerCancelledBeforeItBegan) {
  // Whitespace alone counts as empty. The refusal comes before admission, so no progress label
  // shows and the runner stays free.
  EXPECT_EQ(runToEnd(" \n "),
            (Outcome{"The delegated task was empty — ask the user what they need.", false, 0, "failed", std::nullopt}));
  EXPECT_TRUE(progress.empty());
  EXPECT_FALSE(runner.isBusy());

  CancellationToken cancelled;
  cancelled.cancel();
  // A Result points to an optional Outcome: *result tells whether the run has ended, **result is
  // the Outcome. Here it is filled without any settling, since the token is checked before the run
  // first suspends.
  Result result = runTask("send an email to bob", cancelled);
  ASSERT_TRUE(*result);
  EXPECT_EQ(**result, (Outcome{"(cancelled)", false, 0, "cancelled", std::nullopt}));
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(model.calls.empty());
  EXPECT_TRUE(receipts.empty());
}

TEST_F(VoiceAgentRunnerTest, ASecondCallerWaitsUpToTenSecondsForTheRunner) {
  // holdNext parks the next model call until model.answer(), which keeps the first run in progress
  // and the runner busy.
  model.holdNext = true;
  Result first = runTask("send an email to bob about the launch");
  ASSERT_TRUE(runner.isBusy());

  // Admitted when the first run ends at 4 s.
  Result second = runTask("what's the weather tomorrow");
  // At 3.9 s the second caller has polled some 39 times and is still waiting. The first run then
  // ends between two polls, so the 0.2 s further down leaves room for the poll that finds the
  // runner free.
  advance(3.9);
  EXPECT_FALSE(*second);
  model.answer(LLMReply{"Sent it.", std::nullopt, {}, false});
  settle();
  ASSERT_TRUE(*first);
  EXPECT_EQ((*first)->outcome, "finished");
  advance(0.2);
  ASSERT_TRUE(*second);
  EXPECT_EQ((*second)->outcome, "finished");
  // One call for each run: the waiting caller sent nothing to the model before it was admitted.
  EXPECT_EQ(model.calls.size(), 2u);
  EXPECT_FALSE(runner.isBusy());

  // Refused after 100 polls when the run goes on.
  model.holdNext = true;
  Result third = runTask("send an email to bob about the launch");
  Result refused = runTask("what's the weather tomorrow");
  // 100 polls of 0.1 s make 10 s: at 9.9 s the caller still waits, at 10.1 s it has been refused.
  advance(9.9);
  EXPECT_FALSE(*refused);
  advance(0.2);
  ASSERT_TRUE(*refused);
  EXPECT_EQ(**refused, VoiceAgentRunner::busyOutcome());
  EXPECT_EQ((*refused)->summary,
            "Still working on the previous request — tell the user you're on it and will have the result shortly. Do "
            "not call delegate_to_agent again for the same request.");

  // Without polls the refusal is immediate; a waiter cancelled while the run goes on is refused as busy.
  runner.busyWaitMaxTicks = 0;
  Result immediate = runTask("open the calendar");
  ASSERT_TRUE(*immediate);
  EXPECT_EQ((*immediate)->outcome, "busy");
  runner.busyWaitMaxTicks = 100;
  CancellationToken waiter;
  Result cancelledWaiter = runTask("open the calendar", waiter);
  // Puts the waiter about ten polls in, well short of its limit, so that the cancel and not the
  // poll count ends the wait.
  advance(1);
  waiter.cancel();
  settle();
  ASSERT_TRUE(*cancelledWaiter);
  EXPECT_EQ((*cancelledWaiter)->outcome, "busy");

  // The refusals left the third run alone: it still receives its answer, and only its own end
  // frees the runner.
  model.answer(LLMReply{"Sent.", std::nullopt, {}, false});
  settle();
  ASSERT_TRUE(*third);
  EXPECT_FALSE(runner.isBusy());
}

TEST_F(VoiceAgentRunnerTest, AdmissionResetsThePressSequenceDropsAPendingImageAndEveryEndCleansUp) {
  // Leaves a press sequence active from before the run, so that its reset on admission can be
  // seen.
  runner.screenSequence().begin("Firefox", 8);
  int imagesTaken = 0;
  runner.pendingImageProvider = [&]() -> std::optional<std::string> {
    ++imagesTaken;
    return std::string(kPNG);
  };
  // Checked inside the model call because the reset has to be done by the time the first step goes
  // out; a check after the run would not show when it happened.
  model.onCall = [&](const StepInput&) { EXPECT_FALSE(runner.screenSequence().isActive); };
  EXPECT_EQ(runToEnd("send an email to bob about the launch").outcome, "finished");
  // Taken once and then missing from the first step: an image left over from before this run is
  // thrown away, or the model would be shown a screen that has nothing to do with the ask.
  EXPECT_EQ(imagesTaken, 1);
  EXPECT_FALSE(firstStep().image);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), "Getting started…");
  EXPECT_EQ(progress.back(), std::nullopt);
  EXPECT_FALSE(runner.isBusy());

  // An error ends the run the same way.
  progress.clear();
  // A queued error stands in the place of a reply, so this run fails on its first step.
  model.answers.push_back(LLMCompletionError::noAPIKey());
  const Outcome failed = runToEnd("send an email to bob about the launch");
  EXPECT_EQ(failed.outcome, "failed");
  EXPECT_EQ(failed.summary, "I hit a problem and couldn't finish: " + LLMCompletionError::noAPIKey().errorDescription());
  EXPECT_EQ(progress.back(), std::nullopt);
  EXPECT_FALSE(runner.isBusy());
}

// ---- The unfinished run

TEST_F(VoiceAgentRunnerTest, UnfinishedRunStoreKeepsOneFreshRecordInTheUserDefaults) {
  // The surrounding whitespace of the task is trimmed before it is stored.
  unfinished.noteUnfinished("  email Dana the deck\n", "(found the deck)");
  EXPECT_EQ(defaults.stringValue(UnfinishedRunStore::taskKey), "email Dana the deck");
  EXPECT_EQ(defaults.kind(UnfinishedRunStore::dateKey), UserDefaults::Kind::Double);
  clock.advanceSeconds(10 * 60);
  EXPECT_EQ(unfinished.pending(), (UnfinishedRunStore::Record{"email Dana the deck", "(found the deck)"}));

  // An unfinished "continue" keeps pointing at the task that was asked for.
  unfinished.noteUnfinished("continue", "(attached it)");
  EXPECT_EQ(unfinished.pending(), (UnfinishedRunStore::Record{"email Dana the deck", "(attached it)"}));
  // Blank notes are no progress worth resuming, so this call leaves the earlier record as it was.
  unfinished.noteUnfinished("other task", " ");
  EXPECT_EQ(unfinished.pending()->task, "email Dana the deck");

  // A record without notes reads absent but stays; an old one is removed.
  defaults.remove(UnfinishedRunStore::notesKey);
  EXPECT_EQ(unfinished.pending(), std::nullopt);
  EXPECT_TRUE(defaults.contains(UnfinishedRunStore::taskKey));
  // With the notes gone there is no readable record to keep pointing at, so this time "continue"
  // itself is stored as the task.
  unfinished.noteUnfinished("continue", "(notes)");
  EXPECT_EQ(unfinished.pending()->task, "continue");
  // The record was rewritten just above, so its age is now 1801 s, one second over half an hour.
  // Reading it answers nothing and also removes its keys.
  clock.advanceSeconds(1801);
  EXPECT_EQ(unfinished.pending(), std::nullopt);
  EXPECT_FALSE(defaults.contains(UnfinishedRunStore::taskKey));
  EXPECT_FALSE(defaults.contains(UnfinishedRunStore::dateKey));
}

TEST_F(VoiceAgentRunnerTest, ContinueResumesAFreshUnfinishedRunOnly) {
  std::vector<std::string> routed;
  // Records the text that routing sees, which is not the text the user spoke when a run is
  // resumed.
  runner.modelRouteProvider = [&](std::string_view task) {
    routed.emplace_back(task);
    return BrainRoute{"claude-haiku-4-5", std::nullopt};
  };
  unfinished.noteUnfinished("email Dana the deck", "(found the deck)");
  clock.advanceSeconds(10 * 60);
  runToEnd("continue");
  // The stored record comes back as one exchange, the task as the user's turn and the notes as the
  // answer, while the new message stays a bare "continue".
  EXPECT_EQ(firstStep().history, (std::vector<ChatTurn>{{ChatTurn::Role::user, "email Dana the deck"},
                                                        {ChatTurn::Role::assistant, "(found the deck)"}}));
  EXPECT_EQ(firstStep().userMessage, "continue");
  // Routing goes by the resumed task; the word "continue" alone says nothing about which model or
  // tools suit the work.
  EXPECT_EQ(routed, std::vector<std::string>{"email Dana the deck"});

  // With a history of its own the runner ignores the store; a stale record is gone.
  model.calls.clear();
  runToEnd("continue");
  // Two turns from the stored record plus the two of the first "continue" run make 4.
  EXPECT_EQ(firstStep().history.size(), 4u);
  // Empties the history, without which the runner would not look at the store at all and the stale
  // record would go untested.
  runner.reset();
  unfinished.noteUnfinished("email Dana the deck", "(found the deck)");
  clock.advanceSeconds(31 * 60);
  model.calls.clear();
  runToEnd("continue");
  EXPECT_TRUE(firstStep().history.empty());
  EXPECT_FALSE(defaults.contains(UnfinishedRunStore::taskKey));
}

// ---- Fast paths

TEST_F(VoiceAgentRunnerTest, BareOpenIsDoneAtOnceWithItsReceipts) {
  // Time that passes before the run must not count: the run receipt below still reports a
  // duration_ms of 0.
  clock.advanceSeconds(2);
  const Outcome outcome = runToEnd("launch spotify please");
  EXPECT_EQ(outcome, (Outcome{"Opened Spotify.", true, 0, "finished", std::nullopt}));
  EXPECT_TRUE(model.calls.empty());
  ASSERT_EQ(tools.calls.size(), 1u);
  // The whole call is compared: "please" is dropped from the target, the name is capitalised, and
  // the fixed id marks a call that no model asked for.
  EXPECT_EQ(tools.calls[0], ToolCall("fastpath_bare_open", "open_app", {{"name", "Spotify"}}, ToolOrigin::builtin(),
                                     std::nullopt));
  EXPECT_EQ(progress, (std::vector<std::optional<std::string>>{"Getting started…", "Opening Spotify…", std::nullopt}));
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_EQ(receipts[0].kind, "voice_agent_tool");
  EXPECT_EQ(receipts[0].detail, (VoiceAgentRunner::ReceiptDetail{
                                    {"tool", "open_app"}, {"outcome", "fastpath_bare_open"}, {"via", "voice_agent"}}));
  EXPECT_TRUE(receipts[0].success);
  EXPECT_EQ(receipts[1].kind, "voice_agent_run");
  // The open counts as one step although no model was called, which is why tokens, cost and llm_ms
  // are zero. The model name is the runner's current one.
  EXPECT_EQ(receipts[1].detail, (VoiceAgentRunner::ReceiptDetail{{"outcome", "finished"},
                                                                  {"steps", "1"},
                                                                  {"duration_ms", "0"},
                                                                  {"input_tokens", "0"},
                                                                  {"output_tokens", "0"},
                                                                  {"cache_read_tokens", "0"},
                                                                  {"cache_write_tokens", "0"},
                                                                  {"cost_usd", "0.0000"},
                                                                  {"llm_ms", "0"},
                                                                  {"tool_ms", "0"},
                                                                  {"model", "claude-haiku-4-5"}}));
  EXPECT_TRUE(receipts[1].success);
  EXPECT_EQ(runner.history(), (std::vector<ChatTurn>{{ChatTurn::Role::user, "launch spotify please"},
                                                     {ChatTurn::Role::assistant, "Opened Spotify."}}));
  EXPECT_FALSE(runner.isBusy());

  // A history of 15 turns keeps 16; one of 10 grows to 12.
  for (const auto& [before, after] : std::vector<std::pair<std::size_t, std::size_t>>{{15, 16}, {10, 12}}) {
    // A run adds two turns and the history is capped at 16: 15 + 2 = 17 is cut to 16, while 10 + 2
    // = 12 fits.
    seedHistory(before);
    runToEnd("launch spotify please");
    EXPECT_EQ(runner.history().size(), after);
  }
}

TEST_F(VoiceAgentRunnerTest, FastPathsStepAsideForTheGateAFailureAPointingUserAndStopForACancel) {
  // Always-confirm: nothing runs; the full run takes the ask.
  setPolicy({8, true, false});
  // The gate would want this open confirmed, and the fast path does not ask: it leaves the call
  // undone and hands the task on.
  EXPECT_EQ(runToEnd("launch spotify please").outcome, "finished");
  EXPECT_TRUE(tools.calls.empty());
  EXPECT_EQ(model.calls.size(), 1u);

  // A failed open leaves no receipt and goes to the full run.
  setPolicy({});
  tools.succeed = false;
  receipts.clear();
  runToEnd("launch spotify please");
  // The counts run on from the step above: one tool call, the failed open, and a second model
  // call, made by the full run that took over.
  EXPECT_EQ(tools.calls.size(), 1u);
  EXPECT_EQ(model.calls.size(), 2u);
  EXPECT_TRUE(receiptsOf("voice_agent_tool").empty());

  // The user circles something while saying "this": the run looks at it instead.
  tools.succeed = true;
  const std::string pointing = "open spotify right there";
  // Guards the test itself: the phrase must be both a bare open and a pointing ask, otherwise the
  // fast path would be skipped for another reason than the gesture.
  ASSERT_TRUE(BareOpenIntent::target(pointing) && SpatialDeixis::isSpatialAsk(pointing));
  runner.activeSpatialGesture = [] { return true; };
  runToEnd(pointing);
  EXPECT_EQ(tools.calls.size(), 1u);
  runner.activeSpatialGesture = [] { return false; };

  // Cancelled while the app opens: cancelled, no receipt, the run's token went with the call.
  CancellationToken token;
  tools.holdNext = true;
  receipts.clear();
  Result cancelled = runTask("launch spotify please", token);
  // The second token belongs to the open now held; the first went with the failed open above.
  ASSERT_EQ(tools.tokens.size(), 2u);
  token.cancel();
  EXPECT_TRUE(tools.tokens.back().isCancelled());
  // The tool reports success after the cancel, and the run still ends as cancelled, because the
  // token is checked again once the call returns.
  tools.held->finish(true);
  settle();
  ASSERT_TRUE(*cancelled);
  EXPECT_EQ(**cancelled, VoiceAgentRunner::cancelledOutcome());
  // Not even a run receipt is written here, unlike a cancel during the preparation of a model
  // step, which leaves one with 0 steps.
  EXPECT_TRUE(receipts.empty());
  EXPECT_FALSE(runner.isBusy());
}

TEST_F(VoiceAgentRunnerTest, AResetDuringTheOpenKeepsTheExchangeOutOfTheHistory) {
  seedHistory(2);
  tools.holdNext = true;
  Result result = runTask("launch spotify please");
  // The reset lands while the open is in flight. It raises the generation from 0 to 1, and a run
  // that finds the generation changed leaves the history alone but still ends normally.
  runner.reset();
  EXPECT_EQ(runner.runGeneration(), 1);
  tools.held->finish(true);
  settle();
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->outcome, "finished");
  EXPECT_TRUE(runner.history().empty());

  // An idle runner counts a reset as well.
  runner.reset();
  EXPECT_EQ(runner.runGeneration(), 2);
}

TEST_F(VoiceAgentRunnerTest, ShowWhatYouMadeReopensAnArtifactOfTheLastHour) {
  setPolicy({8, false, true});  // open_url is medium risk: it runs unasked only with eager actions
  struct Case {
    double age;
    bool reopened;
  };
  for (const Case c : {Case{3599, true}, Case{3601, false}}) {
    // Removes whatever the previous case left, so that the artifact recorded next is the only one
    // to be found.
    memory.removeAll();
    memory.record({{"https://docs.example.com/d/1", "open_url", clock.now()}});
    // Advances after recording, so c.age is the artifact's age at the ask: 3599 s is inside the
    // hour, 3601 s outside.
    clock.advanceSeconds(c.age);
    tools.calls.clear();
    model.calls.clear();
    const Outcome outcome = runToEnd("show me what you made");
    if (c.reopened) {
      EXPECT_EQ(outcome, (Outcome{"Pulled it back up — it's on your screen.", true, 0, "finished", std::nullopt}));
      ASSERT_EQ(tools.calls.size(), 1u);
      EXPECT_EQ(tools.calls[0].id, "fastpath_open_url");
      EXPECT_EQ(tools.calls[0].arguments, (std::map<std::string, std::string>{{"url", "https://docs.example.com/d/1"}}));
      EXPECT_EQ(receiptsOf("voice_agent_tool").back().detail.at("outcome"), "fastpath_open");
      EXPECT_TRUE(model.calls.empty());
    } else {
      // Too old to reopen: no tool runs, and the ask goes to the model like any other.
      EXPECT_TRUE(tools.calls.empty());
      EXPECT_EQ(model.calls.size(), 1u);
    }
  }
}

// ---- Routing and prompt, as the first step shows them

TEST_F(VoiceAgentRunnerTest, ADefaultRunnerOffersTheCatalogAndTheRegistryAndLogsItsStart) {
  // The registry is shared by the whole process, so what is registered here is visible to other
  // tests until it is unregistered.
  RuntimeToolRegistry::shared().registerTools(
      {agent_testing::tool("mcp__notes__append", ToolOrigin::mcp("notes", "append"))});
  // A runner of its own, because the providers have to be the built-in defaults. Only its sinks
  // and stores are replaced, which keeps the receipt log, the debug file and the process's stores
  // out of the test.
  VoiceAgentRunner plain(model.step(), tools.execute(), scheduler, clock);
  plain.receiptSink = runner.receiptSink;
  plain.debugLog = runner.debugLog;
  plain.pendingTaskStore = &pendingTasks;
  plain.unfinishedRunStore = &unfinished;
  Result result = start(plain.run("find a cheap flight to paris"));
  settle();
  // Stands before the first ASSERT: a failing one leaves the test at once, and the tool would then
  // stay registered for later tests.
  RuntimeToolRegistry::shared().unregister("notes");
  ASSERT_TRUE(*result);
  const StepInput& step = firstStep();
  EXPECT_TRUE(offers(step, "open_url"));
  EXPECT_TRUE(offers(step, "mcp__notes__append"));
  // This runner has no narrationHandler. The tour steps of ScreenContextAndImageOfTheFirstStep,
  // run with one installed, do offer speak_to_user.
  EXPECT_FALSE(offers(step, "speak_to_user"));
  // The default memory provider answers "", so nothing is appended to the base prompt.
  EXPECT_EQ(step.systemPromptOverride, AgentGuidance::delegateSystemPromptBase());
  EXPECT_EQ(step.modelOverride, "claude-haiku-4-5");
  // The output limit follows the model: 6000 here, 12000 for the model routed in the next test.
  EXPECT_EQ(step.maxOutputTokens, 6000);
  EXPECT_EQ(step.toolChoice, LLMToolChoice::automatic());
  EXPECT_EQ(step.userMessage, "find a cheap flight to paris");
  ASSERT_EQ(debugLines.size(), 1u);
  // An absent effort is written as "default" and an automatic tool choice as "forced=none".
  EXPECT_EQ(debugLines[0], "[Kestro][agent] run start: model=claude-haiku-4-5 effort=default forced=none tools=" +
                               std::to_string(step.tools.size()) +
                               " typing=false artifact=false tour=false wholeDoc=false task=find a cheap flight to paris");
  EXPECT_EQ(receiptsOf("voice_agent_run").back().detail.at("steps"), "1");
}

TEST_F(VoiceAgentRunnerTest, ModelBudgetAndPromptPiecesReachTheFirstStep) {
  runner.modelRouteProvider = [](std::string_view) { return BrainRoute{"claude-sonnet-5", "high"}; };
  int budgetAsked = 0;
  runner.runBudgetUSDProvider = [&] {
    ++budgetAsked;
    return 1.0;
  };
  // Set along with a counting provider: while the override applies, the provider must not be
  // asked.
  runner.nextRunBudgetOverrideUSD = 0.5;
  const std::string memoryBlock = "[Memory] The user's cofounder is Dana.";
  runner.memoryProvider = [&](std::string) -> QCoro::Task<std::string> { co_return memoryBlock; };
  runner.frontmostAppProvider = [] { return std::optional<std::string>("Firefox"); };
  runner.locationProvider = [] { return std::optional<std::string>("Lisbon, Portugal"); };
  runner.browserTabProvider = []() -> QCoro::Task<std::optional<std::string>> {
    co_return std::optional<std::string>("https://news.example.com/");
  };
  // Parks a task under another text than the coming ask, so that the ask carries the resume block.
  pendingTasks.noteStalled("email Dana the deck", "gmail", std::nullopt);

  runToEnd("type it out like a human into my google doc");
  const StepInput& step = firstStep();
  EXPECT_EQ(step.modelOverride, "claude-sonnet-5");
  EXPECT_EQ(step.effort, "high");
  EXPECT_EQ(step.maxOutputTokens, 12000);
  // A live-typing ask forces the typing tool on the first step and withdraws create_document, so
  // the model cannot answer with a new document instead.
  EXPECT_EQ(step.toolChoice, LLMToolChoice::forced("write_in_doc"));
  EXPECT_FALSE(offers(step, "create_document"));
  EXPECT_EQ(step.cacheableContext, memoryBlock);
  // The memory block travels twice: by itself as the cacheable context, and after a blank line at
  // the end of the system prompt.
  EXPECT_EQ(step.systemPromptOverride, AgentGuidance::delegateSystemPromptBase() + "\n\n" + memoryBlock);
  EXPECT_TRUE(text::startsWith(step.turnContext, "[Current time: 2027-01-15 08:00 UTC] [Approximate location: Lisbon, "
                                                 "Portugal] [Frontmost app: Firefox]"))
      << step.turnContext;
  EXPECT_TRUE(text::contains(step.turnContext, "https://news.example.com/"));
  // The leading bracket and space are part of the check: the guidance has to follow the bracketed
  // context pieces in the same line.
  EXPECT_TRUE(text::contains(step.turnContext, "] THIS IS A LIVE-TYPING ASK"));
  EXPECT_TRUE(text::contains(step.turnContext, " RESUME AFTER CONNECT: "));
  EXPECT_EQ(runner.modelName, "claude-sonnet-5");
  // The override served this run only.
  EXPECT_EQ(budgetAsked, 0);
  EXPECT_FALSE(runner.nextRunBudgetOverrideUSD);
  // This task is the stalled one itself, so no resume block is added. With the override used up,
  // the budget provider is asked for the first time.
  runToEnd("email Dana the deck");
  EXPECT_EQ(budgetAsked, 1);
  EXPECT_FALSE(text::contains(model.calls.back().input.turnContext, "RESUME AFTER CONNECT"));
}

// ---- The first step

TEST_F(VoiceAgentRunnerTest, ScreenContextAndImageOfTheFirstStep) {
  SilentScreen silentScreenshot;
  runner.narrationHandler = [](std::string) { return true; };

  // A spatial ask with a pointed image never waits for the screenshot.
  runner.spatialContextProvider = [](bool recalled) {
    // The flag is true for this ask, so a circle drawn shortly before may count as what "this"
    // means.
    EXPECT_TRUE(recalled);
    return screen(ScreenContext{"[Cursor context: a circled chart]", std::string(kPNG)});
  };
  runner.turnScreenshotProvider = silentScreenshot.provider();
  runToEnd("what is this?");
  // The fetch was started but its answer was not awaited; had the run waited, runToEnd() could not
  // have ended here.
  EXPECT_EQ(silentScreenshot.asked, 1);
  EXPECT_EQ(firstStep().image, std::string(kPNG));
  EXPECT_TRUE(text::endsWith(firstStep().turnContext, " [Cursor context: a circled chart]"));

  // No tools: no screenshot at all.
  runner.toolsProvider = []() -> QCoro::Task<std::vector<ToolDefinition>> { co_return std::vector<ToolDefinition>{}; };
  runner.spatialContextProvider = [](bool) { return screen(ScreenContext{"[Cursor context: nothing]", std::nullopt}); };
  model.calls.clear();
  runToEnd("what is this?");
  EXPECT_FALSE(firstStep().image);
  EXPECT_TRUE(firstStep().tools.empty());

  // A tour with a screenshot needs no second look; a whole-document tour looks after every scroll.
  runner.toolsProvider = []() -> QCoro::Task<std::vector<ToolDefinition>> { co_return ToolCatalog::all(); };
  runner.turnScreenshotProvider = [] { return screen(ScreenContext{"[Screenshot: 1440x900]", std::string(kPNG)}); };
  struct Case {
    std::string task;
    bool keepsLook;
  };
  for (const auto& c : {Case{"explain what's on my screen", false},
                        Case{"explain what's on my screen, the whole document top to bottom", true}}) {
    model.calls.clear();
    runToEnd(c.task);
    EXPECT_EQ(firstStep().image, std::string(kPNG)) << c.task;
    // With the image already in the step, view_screen is withdrawn unless the tour has to scroll
    // and look again.
    EXPECT_EQ(offers(firstStep(), "view_screen"), c.keepsLook) << c.task;
    EXPECT_TRUE(offers(firstStep(), "point_at_rect")) << c.task;
    EXPECT_EQ(firstStep().tools.back().name, "speak_to_user");
    EXPECT_TRUE(text::endsWith(firstStep().turnContext, " [Screenshot: 1440x900]"));
  }
  EXPECT_TRUE(text::contains(firstStep().turnContext, AgentGuidance::wholeDocumentTourGuidance()));

  // A screenshot without an image adds nothing.
  runner.turnScreenshotProvider = [] { return screen(ScreenContext{"[Screenshot: none]", std::nullopt}); };
  model.calls.clear();
  runToEnd("explain what's on my screen");
  EXPECT_FALSE(firstStep().image);
  EXPECT_FALSE(text::contains(firstStep().turnContext, "[Screenshot: none]"));
  // No image reached the step, so view_screen stays on offer and the model can still take its own
  // look.
  EXPECT_TRUE(offers(firstStep(), "view_screen"));
}

TEST_F(VoiceAgentRunnerTest, FirstDeltaIsMarkedOncePerStep) {
  // Streams two pieces of text within one step; the latch lets the first one through as a mark and
  // swallows the second.
  model.onCall = [](const StepInput& input) {
    input.onTextDelta("Do");
    input.onTextDelta("ne.");
  };
  runToEnd("send an email to bob about the launch");
  EXPECT_EQ(marks, (std::vector<std::string>{"llm-sent", "first-delta"}));
}

TEST_F(VoiceAgentRunnerTest, ACancelBeforeTheFirstStepNeverCallsTheModel) {
  CancellationToken token;
  // Holds the run in its preparation, at the memory lookup, so that the cancel arrives after
  // admission and before any model call.
  auto remembered = std::make_shared<MCPCompletion<std::string>>();
  runner.memoryProvider = [&](std::string) -> QCoro::Task<std::string> {
    auto waiting = remembered->wait();
    co_return co_await waiting;
  };
  seedHistory(2);
  Result result = runTask("send an email to bob about the launch", token);
  token.cancel();
  remembered->finish("");
  settle();
  ASSERT_TRUE(*result);
  EXPECT_EQ(**result, VoiceAgentRunner::cancelledOutcome());
  EXPECT_TRUE(model.calls.empty());
  ASSERT_EQ(receiptsOf("voice_agent_run").size(), 1u);
  // An admitted run leaves its receipt even when it is cancelled; 0 steps shows that it never
  // reached the model.
  EXPECT_EQ(receiptsOf("voice_agent_run")[0].detail.at("outcome"), "cancelled");
  EXPECT_EQ(receiptsOf("voice_agent_run")[0].detail.at("steps"), "0");
  // The history stores a sentence the next run can make sense of, not the "(cancelled)" given to
  // the caller.
  EXPECT_EQ(runner.history().back().text, "That run was stopped before it finished.");
  EXPECT_EQ(progress.back(), std::nullopt);
  EXPECT_FALSE(runner.isBusy());
}

// ---- Retry

TEST_F(VoiceAgentRunnerTest, TransientErrorsAreRetriedAfterGrowingPauses) {
  const auto overloaded = LLMCompletionError::http(529, "overloaded");
  // Three failures, then a reply: pauses of 1.5, 3 and 6 s.
  for (int i = 0; i < 3; ++i) model.answers.push_back(overloaded);
  model.answers.push_back(LLMReply{"Done.", std::nullopt, {}, false});
  const WallTime began = clock.now();
  Result result = runTask("send an email to bob about the launch");
  // Just past the pauses together: 1.5 + 3 + 6 = 10.5 s.
  advance(11);
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->outcome, "finished");
  ASSERT_EQ(model.calls.size(), 4u);
  // Start of each call in seconds after the run began. The pause doubles each time: 0 + 1.5 = 1.5,
  // + 3 = 4.5, + 6 = 10.5.
  const std::vector<double> expected{0, 1.5, 4.5, 10.5};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(std::chrono::duration<double>(model.calls[i].at - began).count(), expected[i], 0.051) << i;
  }

  // A fourth transient error is the run's error, after 10.5 s and 4 calls.
  model.calls.clear();
  // Three retries allow 1 + 3 = 4 calls, so the fourth error finds none left and becomes the run's
  // own.
  for (int i = 0; i < 4; ++i) model.answers.push_back(LLMCompletionError::http(429, "slow down"));
  result = runTask("send an email to bob about the launch");
  advance(10.4);
  EXPECT_FALSE(*result);
  advance(0.2);
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->outcome, "failed");
  EXPECT_EQ(model.calls.size(), 4u);

  // Not transient: thrown at once.
  model.calls.clear();
  model.answers.push_back(LLMCompletionError::http(404, "no such model"));
  EXPECT_EQ(runToEnd("send an email to bob about the launch").outcome, "failed");
  EXPECT_EQ(model.calls.size(), 1u);

  // Cancelled during the 3 s pause: no further call.
  model.calls.clear();
  model.answers.push_back(LLMCompletionError::streamDropped("cut"));
  model.answers.push_back(LLMCompletionError::streamDropped("cut"));
  CancellationToken token;
  result = runTask("send an email to bob about the launch", token);
  // The second call fails at 1.5 s and the next pause lasts until 4.5 s, so 2.5 s falls inside it.
  advance(2.5);
  EXPECT_EQ(model.calls.size(), 2u);
  token.cancel();
  settle();
  // Goes on to 7.5 s, past the 4.5 s at which a third call would have shown up.
  advance(5);
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->outcome, "cancelled");
  EXPECT_EQ(model.calls.size(), 2u);

  // No retries at all.
  runner.maxTransientRetries = -1;
  // A negative retry limit still lets the first call be made; it only rules out repeating it.
  model.calls.clear();
  model.answers.push_back(overloaded);
  EXPECT_EQ(runToEnd("send an email to bob about the launch").outcome, "failed");
  EXPECT_EQ(model.calls.size(), 1u);
}

// ---- Ticker and hold-on sentence

TEST_F(VoiceAgentRunnerTest, TheTickerLabelsAStepThatTakesLong) {
  runner.turnScreenshotProvider = [] { return screen(ScreenContext{"[Screenshot]", std::string(kPNG)}); };
  model.holdNext = true;
  Result result = runTask("explain what's on my screen");
  // Drops the labels of the admission, so that what remains comes from the ticker and the end of
  // the run.
  progress.clear();
  // The labels come 4 s apart, the last two naming 16 s and 20 s; 22 s stops short of the one due
  // at 24 s.
  advance(22);
  model.answer(LLMReply{"Here is your screen.", std::nullopt, {}, false});
  settle();
  // Two more ticks would fit into these 8 s; none appears, because the end of the run stops the
  // ticker before clearing the label.
  advance(8);
  ASSERT_TRUE(*result);
  EXPECT_EQ(progress, (std::vector<std::optional<std::string>>{"Looking at your screen…", "Still looking…",
                                                               "Still looking…", "Still working — 16s",
                                                               "Still working — 20s", std::nullopt}));

  // A 3 s step shows no label.
  model.holdNext = true;
  result = runTask("send an email to bob about the launch");
  progress.clear();
  // Shorter than the first tick at 4 s, so the only entry is the clearing at the end.
  advance(3);
  model.answer(LLMReply{"Sent.", std::nullopt, {}, false});
  settle();
  advance(10);
  EXPECT_EQ(progress, (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST_F(VoiceAgentRunnerTest, HoldOnSentenceAfterSevenSecondsUnlessSomethingWasSaid) {
  std::vector<std::pair<std::string, WallTime>> said;
  runner.narrationHandler = [&](std::string sentence) {
    said.emplace_back(std::move(sentence), clock.now());
    return true;
  };
  const WallTime began = clock.now();
  model.holdNext = true;
  Result result = runTask("explain what's on my screen");
  // One second past the 7 s delay, so the sentence has been spoken while the model call is still
  // open.
  advance(8);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].first, "Taking a look at your screen now.");
  EXPECT_NEAR(std::chrono::duration<double>(said[0].second - began).count(), 7, 0.051);
  // Ends the held run; otherwise the next one would wait behind a busy runner and not start its
  // own 7 s.
  model.answer(LLMReply{"Done.", std::nullopt, {}, false});
  settle();

  // Narrated 3 s in: no hold-on sentence.
  said.clear();
  model.holdNext = true;
  result = runTask("explain what's on my screen");
  advance(3);
  // Sets the private time of the last narration through the probe, as if something had been said 3
  // s into the run, without going through narrationHandler.
  VoiceAgentRunnerProbe::lastNarrationAt(runner) = clock.now();
  // Reaches 9 s, beyond the moment at which the sentence would have come.
  advance(6);
  EXPECT_TRUE(said.empty());
  model.answer(LLMReply{"Done.", std::nullopt, {}, false});
  settle();

  // A run that ends first says nothing afterwards; an annotate ask has no hold-on sentence.
  said.clear();
  runToEnd("explain what's on my screen");
  runToEnd("circle the save button on my screen");
  // Both runs have ended by now; 10 s is enough for a hold-on sentence left scheduled by either to
  // be heard.
  advance(10);
  EXPECT_TRUE(said.empty());
}

}  // namespace
}  // namespace kestro
