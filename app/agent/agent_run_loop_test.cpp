// The delegated run after its first step, over a scripted model and scripted tools: how it ends
// (one scenario per outcome), how a reply's calls are admitted, gated, confirmed, run and
// written back for the model, the app-connection flow inside a run, narration, and cancellation
// at every place the run checks for it.

#include <gtest/gtest.h>

#include "app/agent/runner_test_support.h"
#include "core/agent/agent_text_rules.h"
#include "core/agent/run_step_rules.h"
#include "core/spend/provider_prices.h"
#include "core/text/text.h"
#include "core/tools/runtime_tool_registry.h"
#include "core/tools/tool_catalog.h"

namespace kestro {
namespace {

using namespace agent_testing;
using Verdict = VoiceAgentRunner::ConfirmationVerdict;
using Detail = VoiceAgentRunner::ReceiptDetail;

// A plain task whose wording sets off none of the special rules tested below. It gets no forced
// first tool, no limit on looks, no demand for a document and no extra continuations. Tests that
// need one of those rules spell out their own task instead.
constexpr std::string_view kTask = "plan my week";
// The opening of the last history entry after a cancel. It is compared as a prefix, because the
// progress notes of the tools that already ran follow it in the same entry.
const std::string kStopped = "That run was stopped before it finished.";

// Fills the first and last of the four token counts and leaves the middle two at zero, which is
// why the run receipts below can expect zero for both cache counts.
LLMUsage usage(std::int64_t input, std::int64_t output = 0) { return LLMUsage{input, 0, 0, output}; }

// The "voice_agent_run" receipt of a run on the default model whose clock did not move.
Receipt expectedRunReceipt(std::string label, int steps, std::int64_t input = 0, std::int64_t output = 0,
                   std::string cost = "0.0000", std::optional<std::string> error = std::nullopt) {
  // Success is derived from the label, so "finished" is the single outcome that counts as a
  // success; a test expecting any other label gets a failed receipt without saying so. The label
  // is copied into the detail because it is read again for that comparison, while the cost is used
  // once and can be moved.
  return {"voice_agent_run",
          {{"outcome", label},
           {"steps", std::to_string(steps)},
           {"duration_ms", "0"},
           {"input_tokens", std::to_string(input)},
           {"output_tokens", std::to_string(output)},
           {"cache_read_tokens", "0"},
           {"cache_write_tokens", "0"},
           {"cost_usd", std::move(cost)},
           {"llm_ms", "0"},
           {"tool_ms", "0"},
           {"model", "claude-haiku-4-5"}},
          label == "finished",
          std::move(error)};
}

// For steps after the first this is the short "(continue N)" turn or a note from the run, not the
// tool results; those are in the history and are read by the next helper.
std::string lastUserMessage(const StepInput& input) { return input.userMessage; }
// The results of the step before, as the model reads them.
std::string resultsTurn(const StepInput& input) {
  // Calling back() on an empty history would be undefined, so a step without history reads as an
  // empty string and the comparison in the test fails with a readable message.
  return input.history.empty() ? std::string() : input.history.back().text;
}

// The model calls the tool by its prefixed name, while the origin keeps the server and the bare
// name apart. The server name must stay "composio", because the fixture removes its tools from the
// registry under that name.
ToolDefinition composioTool(std::string name) {
  ToolDefinition definition;
  definition.name = "mcp__composio__" + name;
  definition.origin = ToolOrigin::mcp("composio", name);
  definition.riskClass = ToolRiskClass::low;
  return definition;
}

// Googletest builds a new fixture for every TEST_F, so hooks and queued replies start afresh in
// each test. Within one test they carry over from run to run, which is why many tests clear
// receipts, model calls or stores between two runs and put hooks back by hand.
class AgentRunLoopTest : public RunnerTest {
 protected:
  // Sets up two different views of the tools: what a step offers to the model, and what a call can
  // still be found in. The connected-app tools are in the second alone, and the tests call them
  // without their having been offered.
  AgentRunLoopTest() {
    // Only the catalog is offered, so routing withholds no connected-app tool; admission still
    // finds those in the registry.
    runner.toolsProvider = []() -> QCoro::Task<std::vector<ToolDefinition>> { co_return ToolCatalog::all(); };
    // The registry is a shared object that outlives the fixture, so what is registered here must
    // be taken out again in the destructor or the tools would still be there for the next test.
    RuntimeToolRegistry::shared().registerTools(
        {composioTool("COMPOSIO_MULTI_EXECUTE_TOOL"), composioTool("COMPOSIO_MANAGE_CONNECTIONS")});
  }
  ~AgentRunLoopTest() override { RuntimeToolRegistry::shared().unregister("composio"); }

  // The model answers these replies in turn, then "Done.".
  void script(std::vector<LLMResult<LLMReply>> replies) {
    // Replies are added behind whatever is still queued, not put in its place. A run that ends
    // before using up its script would leave the rest to answer the next run in the same test. The
    // list is taken by value, so a table of cases can pass its replies and keep them.
    for (auto& reply : replies) model.answers.push_back(std::move(reply));
  }
  // Shortens the tool receipts to "tool:outcome" in the order they were written, over all runs
  // since the last receipts.clear(). A receipt lacking either key makes at() throw, which fails
  // the test rather than hiding the gap.
  std::vector<std::string> toolReceiptOutcomes() const {
    std::vector<std::string> out;
    for (const auto& r : receiptsOf("voice_agent_tool")) out.push_back(r.detail.at("tool") + ":" + r.detail.at("outcome"));
    return out;
  }
  // Needs at least one run to have ended, since it takes the last element of the history without
  // checking for an empty one.
  const std::string& lastAnswer() const { return runner.history().back().text; }
};

// ---- How a run ends

TEST_F(AgentRunLoopTest, AFinishedRunRevealsTheDocumentItMade) {
  // The first value is the step cap, as the step cap test below shows by varying it.
  setPolicy({8, false, true});  // open_url runs unasked with eager actions
  const std::string url = "https://docs.example.com/d/plan";
  // The fake tool records the document in the integration memory before it returns, so the address
  // is there when the run ends. The result text itself carries no address, so the memory is the
  // one place the run can get it from.
  tools.respond = [&](const ToolCall& c) {
    if (c.name == "create_document") memory.record({{url, "create_document", clock.now()}});
    return ToolExecutionResult::succeeded(c, c.name == "open_url" ? "Opened." : "Created the plan.");
  };
  // Usage is given per reply and must come out added up: 1000 + 1500 = 2500 input tokens and 200 +
  // 40 = 240 output tokens, the numbers priced and compared below.
  script({callsReply({call("create_document", {{"content", "# Week"}, {"format", "md"}})}, usage(1000, 200)),
          textReply("I made your week plan.", usage(1500, 40))});
  const Outcome outcome = runToEnd(std::string(kTask));
  const double cost = ProviderPrices::anthropicUSD("claude-haiku-4-5", 2500, 0, 0, 240);
  // The sentence about the screen is added by the run, not by the model, and appears because the
  // opening went through. The address is returned as a field of the outcome as well.
  EXPECT_EQ(outcome, (Outcome{"I made your week plan. It's open on your screen.", true, cost, "finished", url}));
  ASSERT_EQ(tools.calls.size(), 2u);
  // The opening is a call the run makes itself, with its own id "reveal_artifact". It goes through
  // the same tool executor as the model's calls, but it is no step: the receipt below still
  // reports 2.
  EXPECT_EQ(tools.calls[1], ToolCall("reveal_artifact", "open_url", {{"url", url}}, ToolOrigin::builtin(), std::nullopt));
  EXPECT_EQ(receipts, (std::vector<Receipt>{toolReceipt("create_document", "auto_run", true),
                                            toolReceipt("open_url", "reveal_artifact", true),
                                            expectedRunReceipt("finished", 2, 2500, 240, RunStepRules::fourDecimals(cost))}));
  // A finished run stores the task and the summary as the user was told it, with the added
  // sentence. Tool lines and progress notes are not kept, unlike after a run that stopped short.
  EXPECT_EQ(runner.history(), (std::vector<ChatTurn>{{ChatTurn::Role::user, std::string(kTask)},
                                                     {ChatTurn::Role::assistant, outcome.summary}}));
  EXPECT_EQ(unfinished.pending(), std::nullopt);

  // A reveal that fails still answers the document's address, without claiming it is open.
  memory.removeAll();
  // Both the memory and the receipts must be emptied: the second run records the same address, and
  // toolReceiptOutcomes() would otherwise list the first run's receipts too.
  receipts.clear();
  tools.respond = [&](const ToolCall& c) {
    if (c.name == "create_document") memory.record({{url, "create_document", clock.now()}});
    if (c.name == "open_url") return ToolExecutionResult::failed(c, "No browser.");
    return ToolExecutionResult::succeeded(c, "Created the plan.");
  };
  script({callsReply({call("create_document", {{"content", "# Week"}, {"format", "md"}})}),
          textReply("I made your week plan.")});
  // The cost is 0 because these replies carry no usage. The summary is the model's sentence alone,
  // yet the address is still handed over for the caller to use.
  EXPECT_EQ(runToEnd(std::string(kTask)), (Outcome{"I made your week plan.", true, 0, "finished", url}));
  // The failed opening leaves no receipt at all, neither as a failure nor under its
  // "reveal_artifact" outcome.
  EXPECT_EQ(toolReceiptOutcomes(), (std::vector<std::string>{"create_document:auto_run"}));

  // A gate that would ask opens nothing and asks nobody.
  setPolicy({});
  memory.removeAll();
  // The call list has to be emptied as well here, since the check below is that no open_url was
  // even tried after the document was made.
  tools.calls.clear();
  script({callsReply({call("create_document", {{"content", "# Week"}, {"format", "md"}})}),
          textReply("I made your week plan.")});
  EXPECT_EQ(runToEnd(std::string(kTask)), (Outcome{"I made your week plan.", true, 0, "finished", url}));
  EXPECT_EQ(tools.names(), std::vector<std::string>{"create_document"});
}

// Runs tasks that never give a final answer and checks which limit ends them, by counting model
// calls, continuation labels and the steps named in the summary. The second half reuses the last
// case's model calls to check how the input of a later step is built.
TEST_F(AgentRunLoopTest, StepCapsContinuationsAndTheLoopBound) {
  // The counter makes the queries q1, q2 and so on, so no step repeats an earlier call and nothing
  // but the step limits can end the run.
  int searches = 0;
  // Every step makes progress: a new search, or a wait for the user's step.
  const auto searching = [&](const StepInput&) -> LLMResult<LLMReply> {
    return callsReply({call("web_search", {{"query", "q" + std::to_string(++searches)}})});
  };
  struct Case {
    std::string task;
    int cap;
    bool autoContinue;
    // Chooses the script: true has each step wait for the user's step, false has it search.
    bool waits;
    int steps;
    // How often the "Still working" label must appear, which is the number of times the cap was
    // reached and the run was allowed to go on.
    int continuationLabels;
  };
  // With a cap of 5 the run ends at 5 steps, or at 5 + 2 × 5 = 15 when auto-continue allows two
  // continuations. The quiz wording earns eight even with auto-continue off: 8 + 8 × 8 = 72. Steps
  // that wait for the user stretch the same quiz run by 30 more, to 102, with the continuations
  // still at eight.
  for (const Case& c : {Case{std::string(kTask), 5, false, false, 5, 0}, Case{std::string(kTask), 5, true, false, 15, 2},
                        Case{"complete every question in this quiz", 8, false, false, 72, 8},
                        Case{"complete every question in this quiz", 8, false, true, 102, 8}}) {
    setPolicy({c.cap, false, false});
    // By value: the runs after this loop still ask, after the case has gone.
    runner.autoContinueProvider = [autoContinue = c.autoContinue] { return autoContinue; };
    // Calls and labels are counted per case, so those of the previous case have to go first.
    model.calls.clear();
    progress.clear();
    // The two lambdas have unrelated types, so the second is wrapped in std::function to give the
    // conditional expression one type that the first can convert to. Without the wrapping it would
    // not compile.
    model.respond = c.waits ? [](const StepInput&) -> LLMResult<LLMReply> {
      return callsReply({call("wait_for_user_step", {{"instruction", "click Next"}})});
    } : std::function<LLMResult<LLMReply>(const StepInput&)>(searching);
    const Outcome outcome = runToEnd(c.task);
    const std::string summary = "I stopped after " + std::to_string(c.steps) +
                                " steps without finishing — say continue and I'll pick up where I left off.";
    EXPECT_EQ(outcome, (Outcome{summary, false, 0, "step_capped", std::nullopt})) << c.task << " " << c.steps;
    // One model call per reported step: neither the continuations nor the stop ask the model for
    // anything extra.
    EXPECT_EQ(model.calls.size(), static_cast<std::size_t>(c.steps));
    EXPECT_EQ(lastRunReceipt(), expectedRunReceipt("step_capped", c.steps));
    // The label is wrapped in an optional because the progress list also holds empty entries,
    // which stand for a cleared label.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), std::optional<std::string>(
                                                               "Still working — this one has a few more steps…")),
              c.continuationLabels);
    // The unfinished record holds what the history stored: the summary and the progress notes.
    ASSERT_TRUE(unfinished.pending());
    EXPECT_EQ(unfinished.pending()->task, c.task);
    EXPECT_TRUE(text::startsWith(unfinished.pending()->notes, summary + "\n(Progress notes for continuation"));
    // The history entry and the unfinished record must hold the same text, so a later "continue"
    // finds the same notes whichever of the two it reads.
    EXPECT_EQ(lastAnswer(), unfinished.pending()->notes);
  }
  // Hands the answering back to the scripted queue; the runs after the loop depend on it.
  model.respond = nullptr;

  // Steps after the first: "(continue N)", no turn context, automatic tool choice, the step's
  // results as the last turn.
  const StepInput& second = model.calls[1].input;
  EXPECT_EQ(model.calls[0].input.toolChoice, LLMToolChoice::automatic());
  // `second` refers into model.calls, so these checks must stay above the clear further down. The
  // calls are those of the last case, the waiting quiz, which is why the results name
  // wait_for_user_step.
  EXPECT_EQ(lastUserMessage(second), "(continue 1)");
  EXPECT_EQ(second.turnContext, "");
  EXPECT_EQ(second.toolChoice, LLMToolChoice::automatic());
  EXPECT_TRUE(text::startsWith(resultsTurn(second), "(wait_for_user_step returned)\nOpened.")) << resultsTurn(second);

  // A forced first step is followed by automatic ones.
  model.calls.clear();
  // The scripted reply ignores the tool it was told to use. That does not matter here, since the
  // check is on what the run asks of the model and not on what the model does with it.
  script({callsReply({call("web_search", {{"query", "docs"}})})});
  runToEnd("type it out like a human into my google doc");
  ASSERT_EQ(model.calls.size(), 2u);
  EXPECT_EQ(model.calls[0].input.toolChoice, LLMToolChoice::forced("write_in_doc"));
  EXPECT_EQ(model.calls[1].input.toolChoice, LLMToolChoice::automatic());
}

// Drives a run over its budget by token usage alone and checks that the budget is raised once,
// that the raise is announced once, and that the stop names the raised amount and not the money
// spent.
TEST_F(AgentRunLoopTest, TheRunBudgetGetsOneGrace) {
  // Haiku input costs $1 a million tokens.
  struct Case {
    double budget;
    std::vector<std::int64_t> inputTokens;
    std::string amount;
    int steps;
    int graceLabels;
  };
  // With a budget of $1.00 the first step costs $1.02 and earns the grace; the second brings the
  // total to $1.55, over the raised $1.50. With $8.00 the one step costs $12.50. The raise there
  // stops at $10.00, not at half as much again, so grace and stop both fall in the first step.
  for (const Case& c : {Case{1.0, {1'020'000, 530'000}, "$1.50", 2, 1}, Case{8.0, {12'500'000}, "$10.00", 1, 1}}) {
    // The hook reads the case through a reference, so the case must outlive the runs that ask for
    // the budget. No run may be started after this loop without setting the hook again.
    runner.runBudgetUSDProvider = [&] { return c.budget; };
    progress.clear();
    for (std::size_t i = 0; i < c.inputTokens.size(); ++i) {
      // Each query differs from the one before, so the budget is what ends the run and not a
      // repeated call.
      model.answers.push_back(callsReply({call("web_search", {{"query", "q" + std::to_string(i)}})},
                                         usage(c.inputTokens[i])));
    }
    const Outcome outcome = runToEnd(std::string(kTask));
    EXPECT_EQ(outcome.summary, "I paused before finishing — this task reached its " + c.amount +
                                   " budget. Say continue and I'll pick up where I left off.");
    EXPECT_EQ(outcome.outcome, "budget_capped");
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(lastRunReceipt().detail.at("steps"), std::to_string(c.steps));
    EXPECT_FALSE(lastRunReceipt().success);
    EXPECT_EQ(std::count(progress.begin(), progress.end(),
                         std::optional<std::string>("Almost there — allowing a little extra budget to finish…")),
              c.graceLabels);
    // A budget stop leaves an unfinished record just as the step cap does, with the summary at its
    // head.
    ASSERT_TRUE(unfinished.pending());
    EXPECT_TRUE(text::startsWith(unfinished.pending()->notes, outcome.summary));
  }
}

// Two ways of getting nowhere, three steps each: a tool that fails every time, and a press that
// succeeds but reports no effect. They end under different outcomes, "tool_failed" and
// "loop_detected".
TEST_F(AgentRunLoopTest, AToolThatKeepsFailingOrAPressThatChangesNothingStopsTheRun) {
  int failures = 0;
  // Long enough to show the clip in the summary: the first 23 characters plus 300 make 323, and
  // the summary keeps 160 of them, the sentence start and 137 of the z's.
  const std::string third = "Window server refused: " + std::string(300, 'z');
  tools.respond = [&](const ToolCall& c) {
    ++failures;
    // The messages differ from failure to failure, so the stop rests on the same tool failing
    // three times and not on the same error text. The summary quotes the last one.
    return ToolExecutionResult::failed(c, failures == 1 ? "first" : failures == 2 ? "second" : third);
  };
  // A hook instead of a script, so the model would go on making this call without end; the run has
  // to stop by itself.
  model.respond = [](const StepInput&) -> LLMResult<LLMReply> { return callsReply({call("open_app", {{"name", "Foo"}})}); };
  const Outcome failed = runToEnd(std::string(kTask));
  EXPECT_EQ(failed.summary, "I'm stuck on one step — open app keeps failing with: " + third.substr(0, 160) +
                                ". Tell me how you'd like to proceed.");
  EXPECT_EQ(failed.outcome, "tool_failed");
  // The receipt keeps the third message whole, although the summary the user hears has it cut.
  EXPECT_EQ(receipts, (std::vector<Receipt>{toolReceipt("open_app", "failed", false, "first"),
                                            toolReceipt("open_app", "failed", false, "second"),
                                            toolReceipt("open_app", "failed", false, third), expectedRunReceipt("tool_failed", 3)}));
  EXPECT_NE(std::find(progress.begin(), progress.end(), std::optional<std::string>("Hit a snag with open app — first")),
            progress.end());

  // The same confirmed press, on fresh snapshots, changes nothing: the first approval lets the
  // next presses in the same application run unasked.
  receipts.clear();
  // The snapshot number rises with every press, so no two calls have equal arguments. The stop
  // must therefore recognise the repeated action in spite of the changing snapshot_id.
  int snapshot = 0;
  // A named application in front is needed for the approval to cover later presses; with an empty
  // name each press would be asked, as the sequence test below shows.
  runner.frontmostAppProvider = [] { return std::optional<std::string>("Setup"); };
  int asked = 0;
  runner.confirmationHandler = [&](ToolCall, ToolDefinition, std::string) -> QCoro::Task<Verdict> {
    ++asked;
    co_return Verdict::approved;
  };
  // The call counts as a success, so the failure rule tested above cannot be what stops this run.
  // Its text is what says that the press had no effect.
  tools.respond = [](const ToolCall& c) {
    return ToolExecutionResult::succeeded(c, "Pressed Next. nothing visible to Accessibility changed — do not repeat "
                                             "this action");
  };
  model.respond = [&](const StepInput&) -> LLMResult<LLMReply> {
    return callsReply(
        {call("screen_act", {{"snapshot_id", std::to_string(++snapshot)}, {"index", "2"}, {"action", "press"}})});
  };
  const Outcome looped = runToEnd(std::string(kTask));
  model.respond = nullptr;
  EXPECT_EQ(looped.summary,
            "I stopped — repeating screen act isn't changing anything on screen. Tell me how you'd like to proceed.");
  EXPECT_EQ(looped.outcome, "loop_detected");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(toolReceiptOutcomes(),
            (std::vector<std::string>{"screen_act:voice_confirmed", "screen_act:auto_run", "screen_act:auto_run"}));
  // The approval opens a sequence of 8 and the approved press does not use one up. The two unasked
  // presses after it do: 8 - 2 = 6.
  EXPECT_EQ(runner.screenSequence().remaining, 6);
}

// Plays one short run per row and checks that the outcome, the sentence added to the model's
// answer and the receipts agree with what the tools really did, even where the model claims
// success.
TEST_F(AgentRunLoopTest, TheVerdictSaysWhatTheToolsDidNotDo) {
  struct Case {
    std::string name;
    std::string task;
    std::vector<LLMResult<LLMReply>> replies;
    // Decides for the whole case whether the fake tools succeed; the same replies can so lead to
    // two different verdicts.
    bool toolsSucceed;
    Outcome outcome;
    std::vector<std::string> toolReceipts;
  };
  // Despite its name this builds just the call. It fails only in the cases with toolsSucceed
  // false; in the others the same step goes through.
  const auto failedStep = [] { return callsReply({call("open_app", {{"name", "Mail"}})}); };
  // Two rows share their replies and differ in the tool result: asking the user to act is
  // "needs_user" after a failed action but "finished" when every action went through. In the
  // typing row no tool fails; the fixture's confirmation gives no answer, so nothing is typed. A
  // reply whose last field is true was cut off: with calls it gets one more step and stops the run
  // the second time, while a cut-off final answer ends at once.
  const std::vector<Case> cases{
      {"the only action failed",
       std::string(kTask),
       {failedStep(), textReply("I've sent it.")},
       false,
       {"I've sent it. — though none of the steps I tried actually went through, so nothing was changed.", false, 0,
        "tools_failed", std::nullopt},
       {"open_app:failed"}},
      {"a typing ask that typed nothing",
       "type it out like a human into my google doc",
       {callsReply({call("write_in_doc", {{"brief", "a poem"}})}), textReply("Here it is.")},
       true,
       {"Here it is. — to be clear, nothing was typed into the document.", false, 0, "write_failed", std::nullopt},
       {"write_in_doc:confirm_timeout"}},
      {"the user must act after a failed action",
       std::string(kTask),
       {failedStep(), textReply("Please click into the document, then ask again.")},
       false,
       {"Please click into the document, then ask again.", false, 0, "needs_user", std::nullopt},
       {"open_app:failed"}},
      {"the user must act though every action went through",
       std::string(kTask),
       {failedStep(), textReply("Please click into the document, then ask again.")},
       true,
       {"Please click into the document, then ask again.", true, 0, "finished", std::nullopt},
       {"open_app:auto_run"}},
      {"a document ask that made none",
       "make me a pdf report of this week's sales",
       {textReply("Here is your report: sales went up.")},
       true,
       {"Here is your report: sales went up. — to be clear, no document file was actually created.", false, 0,
        "artifact_failed", std::nullopt},
       {}},
      {"tool calls cut off twice",
       std::string(kTask),
       {LLMReply{"", std::nullopt, {call("create_document")}, true}, LLMReply{"", std::nullopt, {call("create_document")}, true}},
       true,
       {"I stopped — what I was generating kept exceeding the output limit. Ask me for it in smaller pieces.", false,
        0, "output_capped", std::nullopt},
       {}},
      {"a final answer cut off",
       std::string(kTask),
       {LLMReply{"Monday: gym. Tuesday:", std::nullopt, {}, true}},
       true,
       {"Monday: gym. Tuesday: — I got cut off by the output limit there; ask me to continue for the rest.", false, 0,
        "output_capped", std::nullopt},
       {}},
      {"a model error",
       std::string(kTask),
       {failedStep(), LLMCompletionError::noAPIKey()},
       true,
       {"I hit a problem and couldn't finish: " + LLMCompletionError::noAPIKey().errorDescription(), false, 0, "failed",
        std::nullopt},
       {"open_app:auto_run"}},
  };
  for (const Case& c : cases) {
    receipts.clear();
    model.calls.clear();
    // A record left by the previous case would be taken for this one's in the check at the end of
    // the loop.
    unfinished.clear();
    tools.succeed = c.toolsSucceed;
    script(c.replies);
    const Outcome outcome = runToEnd(c.task);
    EXPECT_EQ(outcome, c.outcome) << c.name;
    EXPECT_EQ(toolReceiptOutcomes(), c.toolReceipts) << c.name;
    EXPECT_EQ(lastRunReceipt().detail.at("outcome"), c.outcome.outcome) << c.name;
    EXPECT_EQ(lastRunReceipt().success, c.outcome.success) << c.name;
    // The answer is stored in the history; a run that stopped short (not for an error) leaves
    // its unfinished record.
    EXPECT_TRUE(text::startsWith(lastAnswer(), outcome.summary)) << c.name;
    // Of the outcomes in the table, "finished" leaves no record because there is nothing to
    // continue, and "failed" leaves none although it is no success. The rest must leave one.
    EXPECT_EQ(unfinished.pending().has_value(), !c.outcome.success && c.outcome.outcome != "failed") << c.name;
  }
  // Reads the last case's receipt, so the model error has to stay the last row. The model was
  // called twice, but the call that failed is not counted as a step, hence 1. The error text is in
  // the receipt as well as in the summary.
  EXPECT_EQ(receipts.back(), expectedRunReceipt("failed", 1, 0, 0, "0.0000", LLMCompletionError::noAPIKey().errorDescription()));
}

TEST_F(AgentRunLoopTest, ACutOffBatchRunsNothingAndGetsOneMoreStep) {
  // The call carries content that breaks off, as a reply stopped by the output limit would.
  // Running it would create a document holding only "# Lo".
  script({LLMReply{"", std::nullopt, {call("create_document", {{"content", "# Lo"}})}, true}, textReply("Done in parts.")});
  EXPECT_EQ(runToEnd(std::string(kTask)).outcome, "finished");
  EXPECT_TRUE(tools.calls.empty());
  ASSERT_EQ(model.calls.size(), 2u);
  EXPECT_EQ(lastUserMessage(model.calls[1].input), "(continue 1)");
  // The note takes the place of the tool results in the history, so the model learns why nothing
  // came back and that repeating the call would hit the same limit.
  EXPECT_EQ(resultsTurn(model.calls[1].input),
            "(output limit hit — the tool call arguments were cut off before they were complete. Emit shorter content "
            "this step, or split the work into smaller pieces across steps. Do not retry the identical call.)");
}

TEST_F(AgentRunLoopTest, AFirstAnswerThatDidNotLookIsSentBackOnce) {
  // Set only when the tag's label is exactly "Save"; a tag without a label compares unequal and
  // leaves it false.
  bool pointed = false;
  runner.onPointTag = [&](Point, std::optional<std::string> label) { pointed = label == "Save"; };
  // The second answer does not look either, yet it is accepted, which shows that an answer is sent
  // back once and no more. Its tag is taken out of the summary and reaches the pointing hook
  // instead.
  script({textReply("It's a settings page."), textReply("The Save button is top right. [POINT:100,200:Save]")});
  const Outcome outcome = runToEnd("explain what's on my screen");
  EXPECT_EQ(outcome.summary, "The Save button is top right.");
  EXPECT_EQ(outcome.outcome, "finished");
  EXPECT_TRUE(pointed);
  ASSERT_EQ(model.calls.size(), 2u);
  // The reproach travels as the user message of the extra step, while the rejected answer stays in
  // the history as the last turn, so the model can see what it is asked to do better.
  EXPECT_TRUE(text::startsWith(lastUserMessage(model.calls[1].input), "(You answered without looking — "));
  EXPECT_EQ(resultsTurn(model.calls[1].input), "It's a settings page.");
  // The answer that was sent back still counts as a step.
  EXPECT_EQ(lastRunReceipt().detail.at("steps"), "2");
}

// The sign-in is asked for in step 3. A final answer in step 4 parks the task to wait for the
// connection, one in step 5 does not, because a further step has passed since the sign-in.
TEST_F(AgentRunLoopTest, ASignInInTheLastTwoStepsParksTheTask) {
  std::vector<std::string> events;
  // Notes whether the task was already in the store when the hook was called. The expected order
  // is store first, then tell: a listener that looks the task up at once must find it.
  runner.onPendingConnection = [&](std::string task, std::optional<std::string> toolkit) {
    events.push_back("told " + task + " " + toolkit.value_or("-") + " " +
                     (pendingTasks.pendingTask() ? "after parking" : "before parking"));
  };
  const std::string task = "add the standup to my google calendar";
  for (const auto& [finalStep, parked] : std::vector<std::pair<int, bool>>{{4, true}, {5, false}}) {
    pendingTasks.clear();
    events.clear();
    // Steps 1 and 2 search, step 3 asks the connection tool (a sign-in for the user), then a
    // final answer in step 4 or 5.
    std::vector<LLMResult<LLMReply>> replies{callsReply({call("web_search", {{"query", "a"}})}),
                                             callsReply({call("web_search", {{"query", "b"}})}),
                                             callsReply({call("mcp__composio__COMPOSIO_MANAGE_CONNECTIONS")})};
    // One more search pushes the final answer to step 5 and the sign-in out of the last two steps;
    // the rest of the script is the same.
    if (finalStep == 5) replies.push_back(callsReply({call("web_search", {{"query", "c"}})}));
    replies.push_back(textReply("Finish connecting your calendar, then say done."));
    script(replies);
    const Outcome outcome = runToEnd(task);
    EXPECT_EQ(lastRunReceipt().detail.at("steps"), std::to_string(finalStep));
    if (parked) {
      EXPECT_EQ(outcome.outcome, "pending_connection");
      EXPECT_EQ(outcome.summary,
                "Finish connecting your calendar, then say done. To be clear, that task is NOT done yet — it needs "
                "that account connected first. Finish the sign-in in your browser and I'll pick the task back up on my "
                "own — or just say \"done\".");
      EXPECT_EQ(pendingTasks.pendingTask(), task);
      // The scripted connection call passes no arguments, and the task is what mentions Google
      // Calendar.
      EXPECT_EQ(pendingTasks.pendingToolkit(), "googlecalendar");
      ASSERT_TRUE(pendingTasks.pendingNotes());
      EXPECT_TRUE(text::startsWith(*pendingTasks.pendingNotes(), "(Progress notes for continuation"));
      // Checks the stored keys one by one, since a parked task is useful later only if the task,
      // its date, its toolkit and its notes were all written.
      for (const char* key : {PendingConnectionTaskStore::taskKey, PendingConnectionTaskStore::dateKey,
                              PendingConnectionTaskStore::toolkitKey, PendingConnectionTaskStore::notesKey}) {
        EXPECT_TRUE(defaults.contains(key)) << key;
      }
      EXPECT_EQ(events, std::vector<std::string>{"told " + task + " googlecalendar after parking"});
      // A parked task is held in one store. A second copy in the unfinished record could have it
      // picked up twice.
      EXPECT_EQ(unfinished.pending(), std::nullopt);
    } else {
      EXPECT_EQ(outcome.outcome, "finished");
      EXPECT_EQ(pendingTasks.pendingTask(), std::nullopt);
      EXPECT_TRUE(events.empty());
    }
  }
  // An address that merely holds "auth" or "connect" is no sign-in.
  setPolicy({8, false, true});
  script({callsReply({call("open_url", {{"url", "https://blog.example.com/author/jane?authuser=0"}})}),
          textReply("Opened Jane's page.")});
  EXPECT_EQ(runToEnd("open jane's author page and read it").outcome, "finished");
}

// ---- A reply's calls

TEST_F(AgentRunLoopTest, ABatchStopsAfterAFailureARefusalOrAPress) {
  // Eager actions let open_url and similar calls run unasked; the presses still go through the
  // confirmation, which is why a handler that approves is set below.
  setPolicy({8, false, true});
  runner.frontmostAppProvider = [] { return std::optional<std::string>("Setup"); };
  runner.confirmationHandler = [](ToolCall, ToolDefinition, std::string) -> QCoro::Task<Verdict> {
    co_return Verdict::approved;
  };
  // Two reasons for skipping, with different advice: after a press the model should plan on the
  // new snapshot it has just been given, after a failure or a refusal it should plan again from
  // the results.
  const std::string screenSkip =
      " — the screen changed after the press above; plan the next action against the FRESH snapshot included in that "
      "press's result)";
  const std::string failureSkip = " — an earlier tool in this batch did not run to success; re-plan from the results above)";
  struct Case {
    std::string name;
    std::vector<ToolCall> calls;
    // Picks which calls of the case fail; calls that are refused before running never reach it.
    std::function<bool(const ToolCall&)> fails;
    std::vector<std::string> ran;
    // The expected start of each result entry in order. Only the first line of an entry is
    // compared, so tool output below it is there just for the reader.
    std::vector<std::string> lines;
  };
  const auto none = [](const ToolCall&) { return false; };
  // An empty answer means the tool may run. The refusal has a sentence for the model and a code,
  // and the two end up in different places: the sentence in the result line, the code in the
  // receipt.
  runner.permissionPreflight = [](std::string_view tool) -> std::optional<PermissionRefusal> {
    if (tool != "take_screenshot") return std::nullopt;
    return PermissionRefusal{"Screen recording is off in Settings.", "screen_recording_not_granted"};
  };
  // The wait for the user's step gets the same skip reason as a press, since the user has changed
  // the screen meanwhile. For the blocked shortcut only the start of the line is given, because
  // the gate's own reason follows. A skipped speak_to_user shows that sentences are dropped along
  // with the tools.
  const std::vector<Case> cases{
      {"a press that went through",
       {call("screen_act", {{"snapshot_id", "1"}, {"index", "2"}, {"action", "press"}}),
        call("screen_act", {{"snapshot_id", "1"}, {"index", "3"}, {"action", "press"}})},
       none,
       {"screen_act"},
       {"(screen_act returned)\nOpened.", "(skipped screen_act" + screenSkip}},
      {"a failed search",
       {call("web_search", {{"query", "x"}}), call("open_app", {{"name", "Mail"}}), call("speak_to_user", {{"text", "hi"}})},
       [](const ToolCall& c) { return c.name == "web_search"; },
       {"web_search"},
       {"(web_search failed: No such app.)", "(skipped open_app" + failureSkip, "(skipped speak_to_user" + failureSkip}},
      {"a tool found nowhere",
       {call("teleport"), call("open_app", {{"name", "Mail"}})},
       none,
       {},
       {"(tool teleport is not available and was not run)", "(skipped open_app" + failureSkip}},
      {"a blocked shortcut",
       {call("run_app_action", {{"app", "Finder"}, {"action", "format_disk"}}), call("open_app", {{"name", "Mail"}})},
       none,
       {},
       {"(run_app_action blocked: ", "(skipped open_app" + failureSkip}},
      {"a missing permission",
       {call("take_screenshot"), call("open_app", {{"name", "Mail"}})},
       none,
       {},
       {"(take_screenshot could not run: Screen recording is off in Settings. Do not retry it this turn — relay this to "
        "the user.)",
        "(skipped open_app" + failureSkip}},
      {"a wait for the user's step",
       {call("wait_for_user_step", {{"instruction", "click"}}), call("open_app", {{"name", "Mail"}})},
       none,
       {"wait_for_user_step"},
       {"(wait_for_user_step returned)\nOpened.", "(skipped open_app" + screenSkip}},
  };
  for (const Case& c : cases) {
    tools.calls.clear();
    model.calls.clear();
    // Set anew for every case, because it refers to the case of this pass of the loop.
    tools.respond = [&](const ToolCall& tc) {
      return c.fails(tc) ? ToolExecutionResult::failed(tc, "No such app.") : ToolExecutionResult::succeeded(tc, "Opened.");
    };
    script({callsReply(c.calls), textReply("Done.")});
    runToEnd(std::string(kTask));
    EXPECT_EQ(tools.names(), c.ran) << c.name;
    ASSERT_EQ(model.calls.size(), 2u) << c.name;
    const std::vector<std::string> lines = text::split(resultsTurn(model.calls[1].input), '\n');
    std::vector<std::string> heads;
    for (const auto& line : lines) {
      // An entry may run over several lines, as in "(open_app returned)" with "Opened." below it.
      // Counting the lines that begin with a parenthesis counts the entries, and the size check
      // then catches one too many or too few.
      if (text::startsWith(line, "(")) heads.push_back(line);
    }
    ASSERT_EQ(heads.size(), c.lines.size()) << c.name << ": " << resultsTurn(model.calls[1].input);
    for (std::size_t i = 0; i < heads.size(); ++i) {
      EXPECT_TRUE(text::startsWith(heads[i], text::split(c.lines[i], '\n')[0])) << c.name << ": " << heads[i];
    }
  }
  // The refusals' receipts: the pre-flight's code as outcome and error, the gate's with its sentence.
  EXPECT_NE(std::find(receipts.begin(), receipts.end(),
                      toolReceipt("take_screenshot", "screen_recording_not_granted", false, "screen_recording_not_granted")),
            receipts.end());
  // Run receipts have no "tool" key, so it is counted before at() reads it; otherwise the search
  // would throw at the first run receipt. The receipts were not cleared between the cases, so the
  // refusals of earlier cases are still found here.
  const auto blocked = std::find_if(receipts.begin(), receipts.end(),
                                    [](const Receipt& r) { return r.detail.count("tool") && r.detail.at("tool") == "run_app_action"; });
  ASSERT_NE(blocked, receipts.end());
  EXPECT_EQ(blocked->detail.at("outcome"), "app_action_not_in_allowlist");
  EXPECT_FALSE(blocked->success);
  // The gate's sentence is not fixed by this test, but there must be one; the permission refusal
  // above repeats its code there instead.
  EXPECT_TRUE(blocked->error && !blocked->error->empty());
}

TEST_F(AgentRunLoopTest, LooksOfAShowAndTellRunAreLimited) {
  runner.narrationHandler = [](std::string) { return false; };
  // The cap of 20 leaves room for the eleven model replies of a run, so the looks are limited by
  // their own rule and not by the step cap.
  setPolicy({20, false, false});
  struct Case {
    std::string task;
    int allowed;
  };
  // The screen question allows 2 looks and the one that asks for the whole document 16. The plain
  // task has no such limit: all 20 scripted looks run.
  for (const Case& c : {Case{"explain what's on my screen", 2},
                        Case{"explain what's on my screen, the whole document top to bottom", 16},
                        Case{std::string(kTask), 20}}) {
    tools.calls.clear();
    receipts.clear();
    model.calls.clear();
    // Twenty looks over ten steps, each step's two looks followed by a pointing call.
    for (int i = 0; i < 10; ++i) {
      model.answers.push_back(callsReply({call("screen_snapshot"), call("view_screen"),
                                          call("point_at_rect", {{"x", "1"}, {"y", "1"}, {"w", "5"}, {"h", "5"}})}));
    }
    model.answers.push_back(textReply("That's your screen. [POINT:1,1:Here]"));
    runToEnd(c.task);
    const auto looks = std::count_if(tools.calls.begin(), tools.calls.end(),
                                     [](const ToolCall& tc) { return tc.name != "point_at_rect"; });
    EXPECT_EQ(looks, c.allowed) << c.task;
    // A refused look does not end the batch: every pointing call ran.
    EXPECT_EQ(tools.calls.size() - static_cast<std::size_t>(looks), 10u) << c.task;
    // Only the refused snapshots are counted, and these are half of the refused looks because each
    // step has one of either kind. With 2 allowed, 18 are refused and 9 of them are snapshots;
    // with 16 allowed, 4 and 2.
    const auto refused = std::count(receipts.begin(), receipts.end(),
                                    toolReceipt("screen_snapshot", "blocked_look_budget", false,
                                                "show-and-tell look budget spent"));
    EXPECT_EQ(refused, (20 - c.allowed) / 2) << c.task;
    // The first step uses up both looks, so the first refusal is in the second step, and its
    // results are what the third model call reads.
    if (c.allowed == 2) {
      EXPECT_TRUE(text::startsWith(resultsTurn(model.calls[2].input),
                                   "(skipped screen_snapshot — you have already looked at the screen and you have "
                                   "everything you need. Do NOT look, scroll or zoom again: draw and explain from what "
                                   "you already have, starting NOW. Scrolling also moves the page under the user "
                                   "mid-explanation.)\n"));
    }
  }

}

// A task about typing into an open document is not offered create_document. A model that calls it
// anyway is told so by name and given the tools it does have, and the refusal ends the batch.
TEST_F(AgentRunLoopTest, AWithheldToolIsRefusedByNameWithTheOfferedList) {
  script({callsReply({call("create_document", {{"content", "x"}}), call("open_app", {{"name", "Docs"}})}),
          textReply("Typed it.")});
  runToEnd("type it out like a human into my google doc");
  EXPECT_TRUE(tools.calls.empty());
  const std::string results = resultsTurn(model.calls[1].input);
  EXPECT_TRUE(text::startsWith(results, "(create_document is not available on this task and was not run. Use only the "
                                        "tools offered to you: "))
      << results;
  // The list: the step's first 40 built-in tools, in order.
  const std::string listed = results.substr(results.find("to you: ") + 8, results.find(".)\n") - results.find("to you: ") - 8);
  // The expected list is built from what the step offered, not written out, so a change to the
  // catalog does not break the test. Connected-app tools are left out by their prefix before the
  // 40 are counted, not after.
  std::vector<std::string> offered;
  for (const ToolDefinition& tool : model.calls[0].input.tools) {
    if (!text::startsWith(tool.name, "mcp__") && offered.size() < 40) offered.push_back(tool.name);
  }
  EXPECT_EQ(listed, text::join(offered, ", "));
  EXPECT_TRUE(text::contains(results, "\n(skipped open_app — an earlier tool in this batch"));
}

TEST_F(AgentRunLoopTest, ConfirmationsAskOnceAndRememberARefusalForTheTask) {
  std::vector<std::string> asked;
  // Exactly one verdict for each question that should be asked. A fifth question would read the
  // front of an empty queue, so a change that asks more often must add a verdict here.
  std::deque<Verdict> verdicts{Verdict::declined, Verdict::declined, Verdict::noAnswer, Verdict::approved};
  runner.frontmostAppProvider = [] { return std::optional<std::string>("Setup"); };
  runner.confirmationSummary = [](const ToolCall& c, const ToolDefinition&) { return "Do " + c.name + "?"; };
  // The handler gets the definition that belongs to the call, and a call without its raw argument
  // text, whatever the reply carried.
  runner.confirmationHandler = [&](ToolCall c, ToolDefinition d, std::string summary) -> QCoro::Task<Verdict> {
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(c.rawArgumentsJSON, std::nullopt);
    asked.push_back(summary);
    const Verdict v = verdicts.front();
    verdicts.pop_front();
    co_return v;
  };
  // Both calls are kept in variables because later steps must repeat them with identical
  // arguments: a repeat counts as already done only if the arguments match.
  const ToolCall press = call("screen_act", {{"snapshot_id", "4"}, {"index", "1"}, {"action", "press"}});
  const ToolCall open = call("open_url", {{"url", "https://example.com/a"}});
  script({callsReply({call("send_imessage", {{"to", "Dana"}, {"message", "hi"}})}),
          callsReply({call("send_imessage", {{"to", "Dana"}, {"message", "hello"}}), call("web_search", {{"query", "a"}})}),
          callsReply({press}), callsReply({press}), callsReply({open}),
          callsReply({open, call("web_search", {{"query", "b"}})}), textReply("Opened the page.")});
  // Eager actions are off, so open_url has to be asked; the cap of 20 keeps the seven replies
  // clear of the step limit.
  setPolicy({20, false, false});
  runToEnd(std::string(kTask));
  // A declined tool is refused unasked for the rest of the task, whatever its arguments; a
  // declined press and an unanswered call are asked again; a confirmed call that went through is
  // not run again, and the batch goes on after it.
  EXPECT_EQ(asked, (std::vector<std::string>{"Do send_imessage?", "Do screen_act?", "Do screen_act?", "Do open_url?"}));
  // The web_search skipped in the second step has no receipt, only a line for the model. A repeat
  // that was already done is receipted as a success, so it does not look like a refusal, and the
  // search after it in the same batch runs.
  EXPECT_EQ(receiptsOf("voice_agent_tool"),
            (std::vector<Receipt>{toolReceipt("send_imessage", "user_denied", false, "user_denied"),
                                  toolReceipt("send_imessage", "user_denied_sticky", false, "user_denied_sticky"),
                                  toolReceipt("screen_act", "user_denied", false, "user_denied"),
                                  toolReceipt("screen_act", "confirm_timeout", false, "confirm_timeout"),
                                  toolReceipt("open_url", "voice_confirmed", true),
                                  toolReceipt("open_url", "already_done", true),
                                  toolReceipt("web_search", "auto_run", true)}));
  EXPECT_EQ(tools.names(), (std::vector<std::string>{"open_url", "web_search"}));
  // The results of a step are sent with the next model call, hence step + 1; at() throws if the
  // run ended before that call was made.
  const auto resultsOfStep = [&](std::size_t step) { return resultsTurn(model.calls.at(step + 1).input); };
  EXPECT_EQ(resultsOfStep(0), "(the user declined send_imessage — do not retry it unless they ask; adjust the plan or "
                              "finish without it)");
  EXPECT_EQ(resultsOfStep(1),
            "(the user already said no to send_imessage this task — it was NOT run and they were NOT asked again. Do "
            "not call it again; finish without it, or end your reply asking how they'd like the message changed.)\n"
            "(skipped web_search — an earlier tool in this batch did not run to success; re-plan from the results "
            "above)");
  EXPECT_EQ(resultsOfStep(3), "(no clear answer came back for screen_act in time — it was NOT run. Do not treat this "
                              "as a refusal; finish what you can and note that this step still needs the user's "
                              "go-ahead.)");
  EXPECT_EQ(resultsOfStep(5), "(open_url with these exact arguments already ran successfully this task — do NOT run "
                              "it again; report the earlier result.)\n(web_search returned)\nOpened.");
  // The marks come in pairs, one for each question. The refusal that was remembered and the repeat
  // that was already done add none, because nobody was asked; a question without an answer still
  // closes its pair.
  EXPECT_EQ(std::count(marks.begin(), marks.end(), "confirm-wait"), 4);
  EXPECT_EQ(std::count(marks.begin(), marks.end(), "confirm-answered"), 4);
}

TEST_F(AgentRunLoopTest, AnApprovedPressSequenceStaysInItsTaskAndItsApplication) {
  // The hook returns this variable at the moment it is asked, so assigning it between runs plays
  // the user switching to another application.
  std::string front = "Setup";
  runner.frontmostAppProvider = [&] { return std::optional<std::string>(front); };
  int asked = 0;
  runner.confirmationHandler = [&](ToolCall, ToolDefinition, std::string) -> QCoro::Task<Verdict> {
    ++asked;
    co_return Verdict::approved;
  };
  // The snapshot stays the same and the index varies, so different numbers are different presses
  // and none is taken for one already done.
  const auto press = [](int index) {
    return call("screen_act", {{"snapshot_id", "1"}, {"index", std::to_string(index)}, {"action", "press"}});
  };
  // Run A: the first press is asked and begins a sequence of 8; the next runs unasked.
  script({callsReply({press(1)}), callsReply({press(2)}), textReply("Pressed both.")});
  runToEnd(std::string(kTask));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(runner.screenSequence().isActive);
  // Of the 8 presses the approval covers, the second press used one. The sequence is still open
  // after the run has ended, so the next run has to be kept out of it by its task.
  EXPECT_EQ(runner.screenSequence().remaining, 7);

  // Run B, same application: asked again, even when the runner is left to run unattended.
  script({callsReply({press(3)}), textReply("Pressed.")});
  runToEnd("press next on the setup screen");
  EXPECT_EQ(asked, 2);

  // Another application in front ends the sequence; a failed press too.
  front = "Files";
  script({callsReply({press(4)}), textReply("Pressed.")});
  runToEnd(std::string(kTask));
  EXPECT_EQ(asked, 3);
  tools.succeed = false;
  script({callsReply({press(5)}), callsReply({press(6)}), textReply("Could not press.")});
  runToEnd(std::string(kTask));
  // Both presses of the failing run are asked, 3 + 2 = 5: the first one fails, which closes the
  // sequence its approval had opened, and the second is asked again.
  EXPECT_EQ(asked, 5);
  EXPECT_FALSE(runner.screenSequence().isActive);
  tools.succeed = true;

  // Without an application name no sequence begins: a confirmed press counts as done only on the
  // same snapshot (the same index in a new snapshot may be another element).
  front = "";
  script({callsReply({press(1)}),
          callsReply({call("screen_act", {{"snapshot_id", "2"}, {"index", "1"}, {"action", "press"}})}),
          callsReply({press(1)}), textReply("Pressed.")});
  receipts.clear();
  // Two questions for three presses, 5 + 2 = 7. The second press has the same index but another
  // snapshot and is asked; the third repeats the first one exactly and is reported as already
  // done.
  runToEnd(std::string(kTask));
  EXPECT_EQ(asked, 7);
  EXPECT_EQ(toolReceiptOutcomes(), (std::vector<std::string>{"screen_act:voice_confirmed", "screen_act:voice_confirmed",
                                                             "screen_act:already_done"}));
  front = "Setup";

  // reset() ends it as well.
  script({callsReply({press(7)}), textReply("Pressed.")});
  runToEnd(std::string(kTask));
  // Makes sure a sequence is open, since the check after reset() would prove nothing if none had
  // begun.
  ASSERT_TRUE(runner.screenSequence().isActive);
  runner.reset();
  EXPECT_FALSE(runner.screenSequence().isActive);
}

TEST_F(AgentRunLoopTest, ASilentConfirmationCountsAsNoAnswerAfterThirtySeconds) {
  // A completion that nobody finishes while the question is open. It is shared so that the test
  // can still finish it after the run has given up on it.
  auto never = std::make_shared<MCPCompletion<Verdict>>();
  runner.confirmationHandler = [&](ToolCall, ToolDefinition, std::string) -> QCoro::Task<Verdict> {
    auto waiting = never->wait();
    co_return co_await waiting;
  };
  script({callsReply({call("send_imessage", {{"to", "Dana"}, {"message", "hi"}})}), textReply("I couldn't send it.")});
  // The run is started and left waiting at its question; the result stays empty until the clock is
  // moved on.
  Result result = runTask(std::string(kTask));
  // 29.9 seconds are still inside the limit and the runner must be busy; the 0.2 more that follow
  // make 30.1 and end the wait.
  advance(29.9, 0.5);
  EXPECT_FALSE(*result);
  EXPECT_TRUE(runner.isBusy());
  advance(0.2);
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->outcome, "finished");
  // Silence is recorded as a timeout and not as a refusal, and the run goes on to its final answer
  // instead of failing.
  EXPECT_EQ(toolReceiptOutcomes(), std::vector<std::string>{"send_imessage:confirm_timeout"});
  EXPECT_TRUE(tools.calls.empty());
  EXPECT_FALSE(runner.isBusy());
  // A late yes changes nothing.
  never->finish(Verdict::approved);
  // Lets the coroutine that was still waiting take the late answer, so the check that follows
  // would see the message being sent if the answer still counted.
  settle();
  EXPECT_TRUE(tools.calls.empty());
}

// ---- Results

TEST_F(AgentRunLoopTest, ResultsReachTheModelTheReceiptsAndTheIntegrationMemory) {
  setPolicy({8, false, true});
  // 10,000 characters in three blocks cut exactly where the clip falls: it keeps the first 3200
  // and the last 800, so the 6000 in the middle vanish and a cut one character off would show.
  const std::string failure = std::string(3200, 'a') + std::string(6000, 'b') + std::string(800, 'c');
  const std::string doc = "https://docs.google.com/document/d/abc/edit";
  tools.respond = [&](const ToolCall& c) {
    // Each tool call takes a quarter of a second. Four calls are made, the last one by the run to
    // open the document, but the receipt reports 750 ms: the time of the model's three calls
    // alone.
    clock.advanceSeconds(0.25);
    if (c.name == "open_app") return ToolExecutionResult::failed(c, failure);
    if (c.name == "mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL") {
      return ToolExecutionResult::succeeded(c, R"({"successful": true, "data": {"url": ")" + doc + R"("}})");
    }
    // With its 22-character heading the search result is 20,022 characters long. The clip to
    // 12,000 keeps the first 9600, that is the heading and 9578 of the r's, and the last 2400, and
    // drops the 8022 between.
    return ToolExecutionResult::succeeded(c, std::string(20000, 'r'));
  };
  script({callsReply({call("open_app", {{"name", "Foo"}})}), callsReply({call("web_search", {{"query", "x"}})}),
          callsReply({call("mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL", {{"tools", "[]"}})}),
          textReply("I wrote the doc.")});
  const Outcome outcome = runToEnd(std::string(kTask));
  // The failure's whole message is in its receipt; its line keeps 3200 + 800 characters.
  EXPECT_EQ(receiptsOf("voice_agent_tool")[0], toolReceipt("open_app", "failed", false, failure));
  EXPECT_EQ(resultsTurn(model.calls[1].input), "(open_app failed: " + std::string(3200, 'a') +
                                                   "\n…[truncated 6000 of 10000 characters]…\n" +
                                                   std::string(800, 'c') + ")");
  // A success is whole until the step's 12,000-character clip.
  EXPECT_EQ(resultsTurn(model.calls[2].input), "(web_search returned)\n" + std::string(9578, 'r') +
                                                   "\n…[truncated 8022 of 20022 characters]…\n" +
                                                   std::string(2400, 'r'));
  // The integration memory learnt the document from the connected-app result; the finished run
  // opens it.
  EXPECT_EQ(outcome, (Outcome{"I wrote the doc. It's open on your screen.", true, 0, "finished", doc}));
  // The last call was not scripted by the model; its address comes from the JSON that the
  // connected-app tool returned.
  EXPECT_EQ(tools.calls.back().arguments.at("url"), doc);
  EXPECT_EQ(lastRunReceipt().detail.at("tool_ms"), "750");

  // A document the model already opened is not opened again.
  memory.removeAll();
  tools.calls.clear();
  script({callsReply({call("mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL", {{"tools", "[]"}})}),
          callsReply({call("open_url", {{"url", doc}})}), textReply("It's open on your screen.")});
  // The outcome still names the document, but the summary gets no second sentence about the
  // screen, and the call list below has one open_url, the model's own.
  EXPECT_EQ(runToEnd(std::string(kTask)), (Outcome{"It's open on your screen.", true, 0, "finished", doc}));
  EXPECT_EQ(tools.names(), (std::vector<std::string>{"mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL", "open_url"}));
}

// ---- Narration

TEST_F(AgentRunLoopTest, SentencesAreSpokenAndTheModelIsToldWhatTheUserHeard) {
  // Sentences, waits and tool calls go into one list, so the test can check how speech and marks
  // follow each other and not just that both happened.
  std::vector<std::string> events;
  std::vector<std::string> said;
  // Answering true tells the run that the sentence was taken for speaking; the notes to the model
  // depend on it.
  runner.narrationHandler = [&](std::string sentence) {
    said.push_back(sentence);
    events.push_back("say");
    return true;
  };
  // One completion for each wait, so the test decides when each sentence has been heard and can
  // look at the run while it is held there.
  std::vector<std::shared_ptr<MCPCompletion<bool>>> settles;
  runner.narrationSettled = [&]() -> QCoro::Task<> {
    events.push_back("settle");
    settles.push_back(std::make_shared<MCPCompletion<bool>>());
    auto waiting = settles.back()->wait();
    co_await waiting;
  };
  // Covers the marks that show nothing: a sketch call that clears the ink and a pointing call that
  // fails. Their `say` sentences must not be spoken, as there is nothing on the screen to go with
  // them.
  tools.respond = [&](const ToolCall& c) {
    events.push_back(c.name);
    if (c.name == "draw_sketch") return ToolExecutionResult::succeeded(c, "Cleared all sketch ink.");
    if (c.name == "point_at_element") return ToolExecutionResult::failed(c, "No such element.");
    return ToolExecutionResult::succeeded(c, "Marked.");
  };
  // Longer than the 220 characters of a sentence that are spoken. What is said and what the model
  // is told was said must be cut alike.
  const std::string longSentence = std::string(300, 's');
  script({callsReply({call("speak_to_user", {{"text", "Look at the top."}}),
                      call("point_at_rect", {{"x", "1"}, {"y", "1"}, {"w", "9"}, {"h", "9"}, {"say", " This one. "}})}),
          callsReply({call("speak_to_user", {{"text", longSentence}})}),
          callsReply({call("speak_to_user", {{"text", "   "}}), call("point_at_rect", {{"x", "1"}, {"y", "1"}}),
                      call("draw_sketch", {{"shapes", "[]"}, {"say", "Gone."}}),
                      call("point_at_element", {{"index", "1"}, {"say", "Here."}})}),
          textReply("That's the layout.")});
  Result result = runTask(std::string(kTask));
  // The mark shows while the first sentence is said; the pointing call's own sentence is waited for.
  EXPECT_EQ(events, (std::vector<std::string>{"say", "point_at_rect", "say", "settle"}));
  // The run is held in its first step: the model is not asked again until the sentence of the
  // pointing call has been heard.
  EXPECT_EQ(model.calls.size(), 1u);
  settles.back()->finish(true);
  settle();
  // A sentence that ends the reply is waited for before the step ends.
  EXPECT_EQ(events.back(), "settle");
  EXPECT_EQ(model.calls.size(), 2u);
  settles.back()->finish(true);
  settle();
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->outcome, "finished");
  // Three sentences out of six given. The blank one, the one on the cleared sketch and the one on
  // the failed pointing call are missing, and " This one. " has lost its outer spaces.
  EXPECT_EQ(said, (std::vector<std::string>{"Look at the top.", "This one.", std::string(220, 's')}));
  EXPECT_EQ(resultsTurn(model.calls[1].input),
            "(said to the user: \"Look at the top.\" — keep working; do not repeat this sentence in your final reply)\n"
            "(point_at_rect returned)\nMarked.\n(your `say` sentence was spoken aloud as the circle appeared — do not "
            "repeat it in your final reply)");
  EXPECT_EQ(resultsTurn(model.calls[2].input), "(said to the user: \"" + std::string(220, 's') +
                                                   "\" — keep working; do not repeat this sentence in your final reply)");
  // The pointing call without a sentence draws a reminder that the user has heard nothing about
  // it. The cleared sketch and the failed call get no note, because neither left a mark to
  // explain.
  EXPECT_EQ(resultsTurn(model.calls[3].input),
            "(couldn't speak right now — keep working and fold that point into your final reply instead)\n"
            "(point_at_rect returned)\nMarked.\n(the user has heard NOTHING about this circle — call speak_to_user in "
            "this SAME reply, or pass `say` on your next point call)\n"
            "(draw_sketch returned)\nCleared all sketch ink.\n"
            "(point_at_element failed: No such element.)");
  EXPECT_EQ(toolReceiptOutcomes(),
            (std::vector<std::string>{"speak_to_user:spoken", "point_at_rect:auto_run", "speak_to_user:spoken",
                                      "speak_to_user:skipped", "point_at_rect:auto_run", "draw_sketch:auto_run",
                                      "point_at_element:failed"}));
  // A blank sentence gets the receipt of a missing voice session although the handler would have
  // taken it; the run does not tell the two apart.
  EXPECT_EQ(receiptsOf("voice_agent_tool")[3], toolReceipt("speak_to_user", "skipped", false, "no live voice session"));
  EXPECT_TRUE(VoiceAgentRunnerProbe::lastNarrationAt(runner).has_value());

  // A sentence that never settles holds the run 20 s at most.
  script({callsReply({call("speak_to_user", {{"text", "One moment."}})}), textReply("Done.")});
  result = runTask(std::string(kTask));
  // After 19.5 seconds the run still waits, and one second later it is past the limit of 20 and
  // finishes. The receipt stays "spoken", since the sentence was handed over even if its end was
  // never reported.
  advance(19.5, 0.5);
  EXPECT_FALSE(*result);
  advance(1, 0.5);
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->outcome, "finished");
  EXPECT_EQ(receiptsOf("voice_agent_tool").back(), toolReceipt("speak_to_user", "spoken", true));
  // The sentence settles at last: the wait still on it ends, its late answer dropped.
  for (const auto& settle : settles) settle->finish(true);
  settle();
}

// ---- Connected apps

const std::string kExecute = "mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL";
const std::string kCalendarTask = "add the standup to my google calendar";
// The note after a wait that did not end in a connection. It is compared as the end of the result
// text, because it is appended to the tool's own failure line.
const std::string kConnectStop =
    "\n(Kestro already OPENED that sign-in link in the user's browser — do NOT call open_url for it and do NOT read the "
    "link aloud. In one short sentence, tell the user to finish the sign-in in the browser and that you'll pick the "
    "task back up when they say it's done. Then STOP — no more tool calls.)";

// A failure in the form the tests need: a text that says the account is missing, the toolkit by
// name, and a link on the service's own host.
std::string signInFailure(const std::string& link) {
  return R"({"error": "No connected account found for toolkit googlecalendar", "redirect_url": ")" + link + R"("})";
}

TEST_F(AgentRunLoopTest, ASignInLinkIsOpenedOnceAndWaitedForInTheRun) {
  const std::string link = "https://connect.composio.dev/link/abc";
  std::vector<std::string> said;
  runner.narrationHandler = [&](std::string sentence) {
    said.push_back(std::move(sentence));
    return true;
  };
  // The first status poll finds the sign-in still open and the second finds it active, so the wait
  // lasts exactly one pause of 3 seconds.
  int polls = 0;
  manageRespond = [&](const ComposioConnectionWatcher::Arguments&) -> ComposioConnectionWatcher::CallResult {
    return ++polls == 1 ? "googlecalendar: INITIATED" : "googlecalendar: ACTIVE";
  };
  int executions = 0;
  // The second execution is the retry after the sign-in and succeeds. The first and third fail
  // with the same link, so the third tests what happens when a link comes back that has already
  // been opened.
  tools.respond = [&](const ToolCall& c) {
    ++executions;
    return executions == 2 ? ToolExecutionResult::succeeded(c, "Event created.")
                           : ToolExecutionResult::failed(c, signInFailure(link));
  };
  script({callsReply({call(kExecute)}), callsReply({call(kExecute)}), callsReply({call(kExecute)}),
          textReply("Please finish connecting your calendar.")});
  Result result = runTask(kCalendarTask);
  advance(3.5, 0.5);
  ASSERT_TRUE(*result);
  // One opening for two failures with this link. The two status polls below also belong to the
  // first failure alone: the repeated link starts no new wait.
  EXPECT_EQ(openedLinks, std::vector<std::string>{link});
  ASSERT_EQ(manageCalls.size(), 2u);
  EXPECT_EQ(manageCalls[0].arguments, (ComposioConnectionWatcher::Arguments{{"toolkit", "googlecalendar"}}));
  EXPECT_EQ(manageCalls[1].at - manageCalls[0].at, std::chrono::seconds(3));
  EXPECT_EQ(receiptsOf("connect_wait_in_run"),
            (std::vector<Receipt>{{"connect_wait_in_run",
                                   {{"outcome", "connected"}, {"toolkit", "googlecalendar"}, {"waited_s", "3"}},
                                   true,
                                   std::nullopt}}));
  EXPECT_EQ(said, std::vector<std::string>{"I opened the sign-in in your browser — approve it and I'll keep going."});
  EXPECT_NE(std::find(progress.begin(), progress.end(), std::optional<std::string>("Waiting for you to approve the sign-in…")),
            progress.end());
  EXPECT_NE(std::find(progress.begin(), progress.end(), std::optional<std::string>("Connected — picking the task back up…")),
            progress.end());
  // After a wait that connected, the model is told to retry and not to mention the sign-in, the
  // opposite of the stop note used when the wait fails.
  EXPECT_TRUE(text::endsWith(resultsTurn(model.calls[1].input),
                             "\n(Kestro already OPENED that sign-in link in the user's browser and WAITED — the user "
                             "FINISHED the sign-in and the account is now CONNECTED and ACTIVE. Do not mention "
                             "connecting or the sign-in. Retry the step that needed it and carry the task through to "
                             "the end right now.)"));
  // The same link again: not opened again, no wait, and the sign-in counts as outstanding.
  EXPECT_TRUE(text::endsWith(resultsTurn(model.calls[3].input),
                             "\n(that sign-in link is ALREADY open in the user's browser from earlier in this task — do "
                             "not open it again; stop and wait for the user to finish connecting.)"));
  // The repeated link leaves the sign-in open again and the final answer follows at once, so the
  // task is parked although the account was reported active before.
  EXPECT_EQ((*result)->outcome, "pending_connection");
  EXPECT_EQ(pendingTasks.pendingToolkit(), "googlecalendar");

  // A wait that connected leaves nothing outstanding: a final answer next finishes the task.
  polls = 1;
  // The counters now make the first execution fail with the link and the first poll already answer
  // ACTIVE, so the wait ends without a pause.
  executions = 0;
  openedLinks.clear();
  script({callsReply({call(kExecute)}), textReply("Added the standup.")});
  result = runTask(kCalendarTask);
  advance(0.5, 0.5);
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->outcome, "finished");
  EXPECT_EQ(pendingTasks.pendingTask(), std::nullopt);
}

TEST_F(AgentRunLoopTest, AnInRunWaitEndsTimedOutOrGivenUpAndARunWaitsTwiceAtMost) {
  // Inactive until the limit: a poll every 3 s, the last at 90 s.
  manageRespond = [](const ComposioConnectionWatcher::Arguments&) -> ComposioConnectionWatcher::CallResult {
    return "googlecalendar: INITIATED";
  };
  // The call's id is part of the link, so calls with different ids give different links and none
  // of them is taken for one that is already open.
  tools.respond = [](const ToolCall& c) {
    return ToolExecutionResult::failed(c, signInFailure("https://connect.composio.dev/link/" + c.id));
  };
  script({callsReply({call(kExecute, {}, "a")}), textReply("Finish the sign-in, then say done.")});
  Result result = runTask(kCalendarTask);
  advance(95, 0.5);
  ASSERT_TRUE(*result);
  // Polls at 0, 3, 6 and so on up to 90 seconds: 90 / 3 + 1 = 31, with both the first moment and
  // the limit itself included.
  ASSERT_EQ(manageCalls.size(), 31u);
  for (std::size_t i = 1; i < manageCalls.size(); ++i) {
    EXPECT_EQ(manageCalls[i].at - manageCalls[i - 1].at, std::chrono::seconds(3)) << i;
  }
  EXPECT_EQ(receiptsOf("connect_wait_in_run").back().detail,
            (Detail{{"outcome", "timed_out"}, {"toolkit", "googlecalendar"}, {"waited_s", "90"}}));
  EXPECT_TRUE(text::endsWith(resultsTurn(model.calls[1].input), kConnectStop));
  EXPECT_EQ((*result)->outcome, "pending_connection");

  // Three failed status calls in a row: {toolkit}, {}, {} at once, then "gave_up".
  manageCalls.clear();
  receipts.clear();
  // The status call itself fails, which is different from an answer that the account is not active
  // yet: failures are retried without a pause and end the wait after three.
  manageRespond = [](const ComposioConnectionWatcher::Arguments&) -> ComposioConnectionWatcher::CallResult {
    return ComposioConnectionWatcher::WatchError{ComposioConnectionWatcher::WatchError::Kind::call,
                                                 "MCP call failed: " + std::string(200, 'e')};
  };
  script({callsReply({call(kExecute, {}, "b")}), textReply("Finish the sign-in.")});
  result = runTask(kCalendarTask);
  ASSERT_TRUE(*result);
  ASSERT_EQ(manageCalls.size(), 3u);
  // The first try names the toolkit and the later ones leave it out, in case the argument is what
  // the service will not accept.
  EXPECT_EQ(manageCalls[0].arguments, (ComposioConnectionWatcher::Arguments{{"toolkit", "googlecalendar"}}));
  EXPECT_TRUE(manageCalls[1].arguments.empty());
  EXPECT_TRUE(manageCalls[2].arguments.empty());
  // The error is cut to 120 characters for the receipt: the 17 of "MCP call failed: " and 103 of
  // the 200 that follow. This receipt has no waiting time, unlike the ones for a timeout or a
  // connection.
  EXPECT_EQ(receiptsOf("connect_wait_in_run").back(),
            (Receipt{"connect_wait_in_run",
                     {{"outcome", "gave_up"}, {"toolkit", "googlecalendar"}, {"error", ("MCP call failed: " + std::string(103, 'e'))}},
                     false,
                     std::nullopt}));

  // Two waits per run: a third link is opened and answered with the stop note at once. A wait
  // with a limit of 0 asks once; a negative pause reads as 3 s.
  manageCalls.clear();
  openedLinks.clear();
  manageRespond = [](const ComposioConnectionWatcher::Arguments&) -> ComposioConnectionWatcher::CallResult {
    return "googlecalendar: INITIATED";
  };
  runner.connectWaitMax = [] { return 0.0; };
  // Links in successful results too (three failures in a row would stop the run first).
  tools.respond = [](const ToolCall& c) {
    return ToolExecutionResult::succeeded(c, R"({"data": {"redirect_url": "https://connect.composio.dev/link/)" + c.id + R"("}})");
  };
  script({callsReply({call(kExecute, {}, "c1")}), callsReply({call(kExecute, {}, "c2")}),
          callsReply({call(kExecute, {}, "c3")}), textReply("Finish the sign-in.")});
  result = runTask(kCalendarTask);
  ASSERT_TRUE(*result);
  EXPECT_EQ(openedLinks.size(), 3u);
  // Each of the two waits polls once, as a limit of zero still allows the first question. The
  // third link is opened for the user but not polled for.
  EXPECT_EQ(manageCalls.size(), 2u);
  EXPECT_TRUE(text::endsWith(resultsTurn(model.calls.back().input), kConnectStop));

  manageCalls.clear();
  runner.connectWaitMax = [] { return 6.0; };
  runner.connectWaitPollInterval = [] { return -1.0; };
  script({callsReply({call(kExecute, {}, "d")}), textReply("Finish the sign-in.")});
  result = runTask(kCalendarTask);
  advance(7, 0.5);
  ASSERT_TRUE(*result);
  // Polls at 0, 3 and 6 seconds. A pause of -1 taken as it stands could never have given this
  // spacing, so the default must have been used.
  ASSERT_EQ(manageCalls.size(), 3u);
  EXPECT_EQ(manageCalls[2].at - manageCalls[0].at, std::chrono::seconds(6));
}

TEST_F(AgentRunLoopTest, AMissingConnectionWithoutALinkOfTheServiceMintsOne) {
  const std::string minted = "https://connect.composio.dev/link/minted";
  // Used by the first case, where the same answer serves for the one call that is made. The second
  // case needs an answer that changes and sets its own hook below.
  manageRespond = [&](const ComposioConnectionWatcher::Arguments&) -> ComposioConnectionWatcher::CallResult {
    return R"({"redirect_url": ")" + minted + R"("})";
  };
  struct Case {
    std::string name;
    std::string task;
    std::string failure;
    std::string toolkit;  // in the receipt
    // The arguments expected for each call to the connection tool, the minting first and then the
    // polls of the wait. A single empty entry means one call without a toolkit.
    std::vector<ComposioConnectionWatcher::Arguments> manageCalls;
    std::string waitOutcome;
  };
  // Without a toolkit a link can still be minted and opened, but there is no account whose status
  // could be asked for, so the wait is skipped. In the second case the toolkit is read from the
  // failure's JSON, while the link in the same JSON is ignored because of its host.
  const std::vector<Case> cases{
      {"no toolkit anywhere", "file this for me", "Error: no connected account for this app.", "unknown", {{}},
       "skipped_no_toolkit"},
      {"the toolkit in the failure", "file this for me",
       R"({"error": "not connected", "toolkit": "gmail", "redirect_url": "https://evil.example.com/login"})", "gmail",
       {{{"toolkit", "gmail"}}, {{"toolkit", "gmail"}}},
       "connected"},
  };
  for (const Case& c : cases) {
    manageCalls.clear();
    openedLinks.clear();
    receipts.clear();
    if (c.toolkit == "gmail") {
      int asked = 0;
      // The counter is copied into the closure and the lambda is mutable, so it keeps counting
      // from call to call after this block has ended. The first call mints the link and the later
      // ones report the account as active.
      manageRespond = [&, asked](const ComposioConnectionWatcher::Arguments&) mutable
          -> ComposioConnectionWatcher::CallResult {
        return ++asked == 1 ? R"({"redirect_url": ")" + minted + R"("})" : std::string("gmail: ACTIVE");
      };
    }
    tools.respond = [&](const ToolCall& tc) { return ToolExecutionResult::failed(tc, c.failure); };
    script({callsReply({call(kExecute)}), textReply("Finish the sign-in.")});
    runToEnd(c.task);
    // A link of another host in a result is never opened; the minted one is, once.
    EXPECT_EQ(openedLinks, std::vector<std::string>{minted}) << c.name;
    std::vector<ComposioConnectionWatcher::Arguments> asked;
    for (const auto& m : manageCalls) asked.push_back(m.arguments);
    EXPECT_EQ(asked, c.manageCalls) << c.name;
    EXPECT_EQ(receiptsOf("connect_link_minted"),
              (std::vector<Receipt>{{"connect_link_minted", {{"toolkit", c.toolkit}, {"tool", kExecute}}, true, std::nullopt}}))
        << c.name;
    EXPECT_EQ(receiptsOf("connect_wait_in_run").at(0).detail.at("outcome"), c.waitOutcome) << c.name;
  }
  // The second case is the last one run: its wait connected, so nothing is outstanding and the
  // final answer counts as finished.
  EXPECT_EQ(lastRunReceipt().detail.at("outcome"), "finished");

  // An http link, or none, from the mint: nothing opened, nothing recorded, nothing outstanding.
  manageRespond = [](const ComposioConnectionWatcher::Arguments&) -> ComposioConnectionWatcher::CallResult {
    return R"({"redirect_url": "http://connect.composio.dev/link/plain"})";
  };
  openedLinks.clear();
  receipts.clear();
  tools.respond = [](const ToolCall& tc) { return ToolExecutionResult::failed(tc, "not connected"); };
  script({callsReply({call(kExecute)}), textReply("I couldn't reach the app.")});
  // No link was opened, so there is no sign-in to wait for and the run may finish instead of being
  // parked.
  EXPECT_EQ(runToEnd("file this for me").outcome, "finished");
  EXPECT_TRUE(openedLinks.empty());
  EXPECT_TRUE(receiptsOf("connect_link_minted").empty());

  // A permission problem gets the account note and no link.
  manageCalls.clear();
  tools.respond = [](const ToolCall& tc) {
    return ToolExecutionResult::failed(tc, "403: The caller does not have permission");
  };
  script({callsReply({call(kExecute)}), textReply("I couldn't update it.")});
  runToEnd("file this for me");
  // The account is connected but lacks the right to this document, so a new sign-in would not
  // help, and the connection tool must not be asked for a link or a status.
  EXPECT_TRUE(manageCalls.empty());
  EXPECT_TRUE(text::endsWith(resultsTurn(model.calls.back().input),
                             "\n(This document belongs to a different Google account than the one connected — do NOT "
                             "retry this update, it will fail the same way. Either create a NEW document in the "
                             "connected account, or, if the user wanted the text in the doc in front of them, call "
                             "write_in_doc with target 'current' — typing into the open tab needs no account match.)"));
}

// ---- Cancellation

TEST_F(AgentRunLoopTest, ACancelledRunStopsWhereItChecksAndKeepsWhatItsToolsDid) {
  // The hooks refer to this variable, so the new token assigned to it for each case is the one
  // they cancel.
  CancellationToken token;
  struct Case {
    std::string name;
    std::function<void()> setUp;
    std::vector<LLMResult<LLMReply>> replies;  // after a first step that searched
    // The steps the receipt must report. A reply that arrives after the cancel is not counted,
    // which is why the first case has 1 and not 2.
    int steps;
    std::vector<std::string> tools;            // receipts, in order
    std::string lastResults;                   // the tail of the history's progress notes
  };
  const std::string searched = "(web_search returned)\nOpened.";
  const std::string failure = signInFailure("https://connect.composio.dev/link/x");
  // Each case cancels from inside a hook, at the moment its name tells. The tools column shows
  // what had been recorded by then: a call stopped before it ran has no receipt, while one whose
  // tool had returned keeps both its receipt and its line. Every run starts with a search, so
  // there is always some earlier work that has to survive.
  const std::vector<Case> cases{
      {"a reply arrives",
       [&] { model.onCall = [&](const StepInput&) { if (model.calls.size() == 2) token.cancel(); }; },
       {textReply("Done.")}, 1, {"web_search:auto_run"}, searched},
      {"a call is looked up",
       [&] {
         // The label for a call is shown before the call is looked up and run, so cancelling on
         // the label for open_app stops it in time. Other labels pass without effect.
         runner.onProgress = [&](std::optional<std::string> label) {
           if (label == AgentTextRules::progressLabel("open_app")) token.cancel();
         };
       },
       {callsReply({call("open_app", {{"name", "Mail"}})})}, 2, {"web_search:auto_run"}, searched},
      {"a confirmation is answered",
       [&] {
         // The yes arrives together with the cancel, and the cancel wins: the message is not sent
         // and the call gets no receipt.
         runner.confirmationHandler = [&](ToolCall, ToolDefinition, std::string) -> QCoro::Task<Verdict> {
           token.cancel();
           co_return Verdict::approved;
         };
       },
       {callsReply({call("send_imessage", {{"to", "Dana"}, {"message", "hi"}})})}, 2, {"web_search:auto_run"}, searched},
      {"a tool returns",
       [&] {
         tools.respond = [&](const ToolCall& c) {
           // The message has already been sent when the cancel comes. Its receipt and its line
           // must be kept, or a later "continue" could send it a second time.
           if (c.name == "send_imessage") token.cancel();
           return ToolExecutionResult::succeeded(c, c.name == "send_imessage" ? "Sent to Dana." : "Opened.");
         };
         runner.confirmationHandler = [](ToolCall, ToolDefinition, std::string) -> QCoro::Task<Verdict> {
           co_return Verdict::approved;
         };
       },
       {callsReply({call("send_imessage", {{"to", "Dana"}, {"message", "hi"}})})}, 2,
       {"web_search:auto_run", "send_imessage:voice_confirmed"}, "(send_imessage returned)\nSent to Dana."},
      {"an in-run wait",
       [&] {
         tools.respond = [&](const ToolCall& c) {
           return c.name == kExecute ? ToolExecutionResult::failed(c, failure) : ToolExecutionResult::succeeded(c, "Opened.");
         };
         // Cancels during the first status poll, when the link is already open in the browser. The
         // failure line is kept as the tool gave it, without a note on the sign-in.
         manageRespond = [&](const ComposioConnectionWatcher::Arguments&) -> ComposioConnectionWatcher::CallResult {
           token.cancel();
           return "googlecalendar: INITIATED";
         };
       },
       {callsReply({call(kExecute)})}, 2, {"web_search:auto_run", kExecute + ":failed"}, "(" + kExecute + " failed: " + failure + ")"},
      {"a minted link",
       [&] {
         tools.respond = [&](const ToolCall& c) {
           return c.name == kExecute ? ToolExecutionResult::failed(c, "not connected")
                                     : ToolExecutionResult::succeeded(c, "Opened.");
         };
         // The cancel comes while the link is being made, so the link that is returned must be
         // dropped: nothing is opened and no receipt claims a link.
         manageRespond = [&](const ComposioConnectionWatcher::Arguments&) -> ComposioConnectionWatcher::CallResult {
           token.cancel();
           return R"({"redirect_url": "https://connect.composio.dev/link/m"})";
         };
       },
       {callsReply({call(kExecute)})}, 2, {"web_search:auto_run", kExecute + ":failed"}, "(" + kExecute + " failed: not connected)"},
      {"a sentence settles",
       [&] {
         runner.narrationHandler = [](std::string) { return true; };
         // Cancels while the run waits for the sentence to end. Nothing of speak_to_user is
         // recorded, so the history still ends with the search of the first step.
         runner.narrationSettled = [&]() -> QCoro::Task<> {
           token.cancel();
           co_return;
         };
       },
       {callsReply({call("speak_to_user", {{"text", "Hi."}})})}, 2, {"web_search:auto_run"}, searched},
      {"the step ends",
       [&] {
         // The counter is copied into the mutable lambda and lives on there. The third request for
         // an image comes when the second step has ended and the input for a third is being put
         // together, after open_app has run and been recorded.
         int asked = 0;
         runner.pendingImageProvider = [&, asked]() mutable -> std::optional<std::string> {
           if (++asked == 3) token.cancel();
           return std::nullopt;
         };
       },
       {callsReply({call("open_app", {{"name", "Mail"}})})}, 2, {"web_search:auto_run", "open_app:auto_run"},
       "(open_app returned)\nOpened."},
      {"the loop ends",
       [&] { runner.onPointTag = [&](Point, std::optional<std::string>) { token.cancel(); }; },
       {textReply("It's there. [POINT:5,5]")}, 2, {"web_search:auto_run"}, searched},
      {"the document is revealed",
       [&] {
         setPolicy({8, false, true});
         tools.respond = [&](const ToolCall& c) {
           if (c.name == "create_document") memory.record({{"https://docs.example.com/d/x", "create_document", clock.now()}});
           // The id tells the run's own opening from an open_url call of the model. The opening is
           // not receipted once the run is cancelled, but the progress notes carry the document's
           // address, so a later run can know that it exists.
           if (c.id == "reveal_artifact") token.cancel();
           return ToolExecutionResult::succeeded(c, "Opened.");
         };
       },
       {callsReply({call("create_document", {{"content", "x"}})}), textReply("Made it.")}, 3,
       {"web_search:auto_run", "create_document:auto_run"},
       "(create_document returned)\nOpened. | artifact already created/opened: https://docs.example.com/d/x"},
  };
  for (const Case& c : cases) {
    token = CancellationToken();
    receipts.clear();
    openedLinks.clear();
    model.calls.clear();
    c.setUp();
    script({callsReply({call("web_search", {{"query", "x"}})})});
    // Each case queues just as many replies as its run takes. One left over would answer the first
    // step of the next case and upset its counts.
    script(c.replies);
    Result result = runTask(kCalendarTask, token);
    ASSERT_TRUE(*result) << c.name;
    EXPECT_EQ(**result, VoiceAgentRunner::cancelledOutcome()) << c.name;
    EXPECT_EQ(toolReceiptOutcomes(), c.tools) << c.name;
    EXPECT_EQ(receipts.back(), expectedRunReceipt("cancelled", c.steps)) << c.name;
    // A cancel may be noticed at more than one place on the way out, but the run must be receipted
    // once.
    EXPECT_EQ(receiptsOf("voice_agent_run").size(), 1u) << c.name;
    // A wait or a minting that was cut short by the cancel writes no receipt of its own.
    EXPECT_TRUE(receiptsOf("connect_wait_in_run").empty()) << c.name;
    EXPECT_TRUE(receiptsOf("connect_link_minted").empty()) << c.name;
    // Only the wait's link was opened, before the wait began.
    EXPECT_EQ(openedLinks.size(), c.name == "an in-run wait" ? 1u : 0u) << c.name;
    // The history says the run was stopped, with what its tools did for a later "continue".
    EXPECT_EQ(runner.history().back().text.substr(0, kStopped.size()), kStopped) << c.name;
    // The added parenthesis closes the progress notes, so nothing may follow the last result. In
    // the wait and minting cases this also proves that no sign-in note was appended.
    EXPECT_TRUE(text::endsWith(runner.history().back().text, c.lastResults + ")")) << c.name << ": "
                                                                                   << runner.history().back().text;
    // A cancelled run leaves nothing in either store, so it is not resumed on its own; what it did
    // is found in the history alone.
    EXPECT_EQ(unfinished.pending(), std::nullopt) << c.name;
    EXPECT_EQ(pendingTasks.pendingTask(), std::nullopt) << c.name;
    EXPECT_FALSE(runner.isBusy()) << c.name;
    // Restore the fixture's hooks.
    model.onCall = nullptr;
    // A hook left in place would cancel the next case at the wrong moment, so everything a setUp
    // may change has to be put back here. A new case that sets another hook must add it to this
    // list.
    runner.onProgress = [this](std::optional<std::string> label) { progress.push_back(std::move(label)); };
    runner.confirmationHandler = [](ToolCall, ToolDefinition, std::string) -> QCoro::Task<Verdict> {
      co_return Verdict::noAnswer;
    };
    runner.narrationHandler = nullptr;
    runner.narrationSettled = nullptr;
    runner.pendingImageProvider = [] { return std::optional<std::string>(); };
    runner.onPointTag = nullptr;
    tools.respond = nullptr;
    manageRespond = nullptr;
    setPolicy({});
  }
}

}  // namespace
}  // namespace kestro
