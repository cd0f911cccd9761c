/*
 * Drives whole background runs from start to end and checks the thread's final state, the
 * receipts, the booked cost and what the model was sent. Most tests queue the model's replies in
 * the order the steps will consume them, start a thread and wait for its end. Time moves only when
 * a rig advances its scheduler, so waits and retries are stepped through by hand. The daily-budget
 * test scripts the model's steps directly with delays, and the managed-account test answers
 * through a fake account server instead of the Messages API.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/llm/llm_test_support.h"
#include "app/testing/fake_managed_chat.h"
#include "app/threads/agent_thread_manager.h"
#include "app/threads/threads_test_support.h"
#include "core/text/text.h"

namespace kestro {
namespace {

using Status = AgentThread::Status;
using testing::FakeMessagesApi;
using testing::SseScript;
using Json = nlohmann::json;

// One Messages API reply: a tool call (or text), its uncached input tokens as its cost on Haiku
// ($1 a million), and whether it stopped at the output limit.
testing::FakeResponse toolReply(const std::string& name, const std::string& input, int inputTokens = 1000,
                                bool cutOff = false) {
  // The counter is shared by all tests, so no two tool calls carry the same id, even within one
  // run.
  static int next = 0;
  return FakeMessagesApi::streamed(SseScript()
                                       .messageStart(inputTokens)
                                       .toolUseBlock(0, "toolu_" + std::to_string(++next), name, {input})
                                       .messageDelta(cutOff ? "max_tokens" : "tool_use", 0)
                                       .messageStop());
}
// Ends with "end_turn" and holds no tool call, which is what makes the loop take it as the final
// answer. The default 1000 tokens cost $0.001.
testing::FakeResponse textReply(const std::string& text, int inputTokens = 1000) {
  return FakeMessagesApi::streamed(SseScript().messageStart(inputTokens).textBlock(0, {text}).messageDelta("end_turn", 0).messageStop());
}
// query(2) gives {"query":"q2"}. Different numbers make different calls, which keeps a run clear
// of the repeat limit; the same number provokes it.
std::string query(int n) { return R"({"query":"q)" + std::to_string(n) + R"("})"; }

// A manager on the language-model service's rig, answered by the fake Messages API (own key).
struct LoopRig {
  // Runs after both members below are built, although they are declared last, so the manager and
  // the service already exist here.
  LoopRig() {
    llm.useOwnKey();
    manager().useLLMService(llm.service);
  }
  AgentThreadManager& manager() { return rig.manager; }
  std::string start(const std::string& prompt, AgentRunPolicy policy = AgentRunPolicy::unattended) {
    return manager().start(prompt, std::nullopt, policy)->id;
  }
  // Uses EXPECT because ASSERT can't be used in a function that returns a value. After a timeout
  // the caller therefore goes on with the state of an unfinished thread.
  AgentThread waitForEnd(const std::string& id) {
    EXPECT_TRUE(testing::waitUntil([&] { return rig.ended(id); })) << "the run did not end";
    return rig.get(id);
  }
  // The texts of the history the n-th request carried, joined.
  std::string historyOf(std::size_t n) {
    // Counts from zero: historyOf(1) is the second request, the first that can show what step one
    // did. The messages are dumped as JSON, so line breaks and quotes inside them appear escaped.
    const Json body = Json::parse(llm.api.messageRequests().at(n).body);
    std::string all;
    for (const Json& message : body.at("messages")) all += message.dump() + "\n";
    return all;
  }
  // Must stay above the manager's rig, which is given pointers to this scheduler and clock;
  // members are destroyed in reverse, so the rig goes first.
  testing::LLMRig llm;
  // Advancing this rig moves the model service's scheduler too, so both run on one time. The
  // lambda captures this, so a LoopRig must not be copied or moved.
  testing::ManagerRig rig{&llm.scheduler, &llm.clock, [this](double s) { llm.scheduler.advance(s); }};
};

TEST(BackgroundLoop, TheBudgetGetsOneGraceOnlyWhenTheRunIsGettingSomewhere) {
  struct Case {
    double budget;
    std::vector<int> stepTokens;
    std::string stop;
  };
  // In the first case the cost is $0.50, then $1.05, which passes $1.00 and brings the grace, then
  // $1.55, which passes the raised limit of $1.50. In the second it is $4.00, $8.10 and $10.10
  // against $10.00. The extra is half the budget in the first case but only a quarter in the
  // second.
  const std::vector<Case> cases{
      {1.00, {500'000, 550'000, 500'000}, "$1.50"},
      {8.00, {4'000'000, 4'100'000, 2'000'000}, "$10.00"},
  };
  for (const Case& c : cases) {
    LoopRig loop;
    loop.rig.settings.backgroundRunBudgetUSD = c.budget;
    // High enough that the daily check, which runs right after the per-run one, can't be what
    // stops the run.
    loop.rig.settings.dailyBudgetUSD = 50;
    for (std::size_t i = 0; i < c.stepTokens.size(); ++i)
      loop.llm.api.queueMessages(toolReply("web_search", query(static_cast<int>(i)), c.stepTokens[i]));
    const std::string id = loop.start("Compare laptop prices");
    std::vector<std::string> labels;
    // Serves as the connection's context and is declared after labels, so it is destroyed first
    // and disconnects the lambda before the vector goes.
    QObject watcher;
    // The loop replaces the grace label with "Thinking…" in the same step, so it has to be caught
    // as the thread changes; at the end it would be gone.
    QObject::connect(&loop.manager(), &AgentThreadManager::threadsChanged, &watcher, [&] {
      if (auto progress = loop.rig.get(id).progress; progress && (labels.empty() || labels.back() != *progress))
        labels.push_back(*progress);
    });
    const AgentThread ended = loop.waitForEnd(id);
    EXPECT_EQ(ended.status, Status::stopped);
    EXPECT_EQ(ended.result, "Stopped \u2014 this task reached its per-task budget (" + c.stop +
                                "). Ask again to continue, or raise the per-task budget in Settings.");
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Almost there \u2014 allowing a little extra budget to finish\u2026"),
              labels.end());
    // The stop comes before the fourth step's request, so three requests and three steps are
    // expected.
    EXPECT_EQ(loop.llm.api.messageRequests().size(), 3u);
    const auto run = loop.rig.receiptsOf("bg_agent_run");
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].detail.at("outcome"), "run_budget_capped");
    EXPECT_EQ(run[0].detail.at("steps"), "3");
    ASSERT_EQ(loop.rig.spent.size(), 1u);
    // The full cost is booked, including what went over the limit: $1.55 and $10.10.
    EXPECT_NEAR(loop.rig.spent[0], (c.stepTokens[0] + c.stepTokens[1] + c.stepTokens[2]) / 1e6, 1e-9);
  }
}

TEST(BackgroundLoop, StopsARunThatRepeatsItselfOrKeepsFailing) {
  {
    LoopRig loop;
    // The same query three times gets the same answer three times, which reaches the repeat limit.
    for (int i = 0; i < 3; ++i) loop.llm.api.queueMessages(toolReply("web_search", query(1)));
    const AgentThread ended = loop.waitForEnd(loop.start("Find the opening hours"));
    EXPECT_EQ(ended.status, Status::stopped);
    EXPECT_EQ(ended.result, "Stopped \u2014 repeating web_search kept returning the same result without making "
                            "progress. Ask again with a different approach.");
    EXPECT_EQ(loop.rig.receiptsOf("bg_agent_run")[0].detail.at("outcome"), "loop_detected");
  }
  {
    LoopRig loop;
    loop.rig.toolAnswers["find_file"] = [](const ToolCall& c) { return ToolExecutionResult::failed(c, "A broke"); };
    loop.rig.toolAnswers["web_search"] = [](const ToolCall& c) {
      return ToolExecutionResult::failed(c, "The search service answered 503.");
    };
    loop.llm.api.queueMessages(toolReply("find_file", R"({"query":"a"})"));
    // The queries differ, so this is no repeat; the failures count whatever the arguments are. The
    // earlier find_file failure must not end up in the stop text, which names web_search.
    for (int i = 0; i < 3; ++i) loop.llm.api.queueMessages(toolReply("web_search", query(i)));
    const AgentThread ended = loop.waitForEnd(loop.start("Find the opening hours"));
    // The double full stop is right: one belongs to the tool's message, the other to the sentence
    // around it.
    EXPECT_EQ(ended.result, "Stopped \u2014 one step keeps failing: web_search: The search service answered 503.. Ask "
                            "again with a different approach, or handle that step yourself.");
    const auto tools = loop.rig.receiptsOf("bg_tool_call");
    ASSERT_EQ(tools.size(), 4u);
    EXPECT_EQ(tools[0].detail.at("outcome"), "failed");
    EXPECT_EQ(tools[0].error, "A broke");
    EXPECT_EQ(loop.rig.receiptsOf("bg_agent_run")[0].detail.at("outcome"), "tool_failed");
    // The failure reached the model as a history text.
    EXPECT_TRUE(text::contains(loop.historyOf(1), "(find_file failed: A broke)"));
  }
  {
    LoopRig loop;
    // Both replies are cut off inside a tool call. The first earns a note to the model, the second
    // ends the run, and neither call is executed.
    loop.llm.api.queueMessages(toolReply("web_search", query(1), 1000, true));
    loop.llm.api.queueMessages(toolReply("web_search", query(2), 1000, true));
    const AgentThread ended = loop.waitForEnd(loop.start("Write the whole report"));
    EXPECT_EQ(ended.result, "Stopped \u2014 the content being generated kept exceeding the output limit. Ask for it in "
                            "smaller pieces.");
    EXPECT_TRUE(loop.rig.executed.empty());
    EXPECT_TRUE(text::contains(loop.historyOf(1), "(output limit hit"));
  }
}

TEST(BackgroundLoop, TransientFailuresRetryThenFail) {
  LoopRig loop;
  // One first attempt and three retries use up the four replies.
  for (int i = 0; i < 4; ++i) loop.llm.api.queueMessages(FakeMessagesApi::errorResponse(429, "rate_limit_error", "Slow down"));
  const std::string id = loop.start("Find the opening hours");
  for (double wait : {1.5, 3.0, 6.0}) {
    // The wait must be scheduled before time is advanced; otherwise the advance would pass first
    // and the retry would never come due.
    ASSERT_TRUE(testing::waitUntil([&] { return loop.llm.scheduler.hasPending(wait); })) << wait;
    loop.rig.advance(wait);
  }
  const AgentThread ended = loop.waitForEnd(id);
  EXPECT_EQ(ended.status, Status::failed);
  EXPECT_TRUE(text::startsWith(ended.result, "Background task failed: ")) << ended.result;
  EXPECT_EQ(loop.llm.api.messageRequests().size(), 4u);
  const auto run = loop.rig.receiptsOf("bg_agent_run");
  EXPECT_EQ(run[0].detail.at("outcome"), "failed");
  // The receipt carries the bare error description, while the thread's result has the prefix for
  // the user in front of it.
  EXPECT_EQ(run[0].error, ended.result.substr(std::string("Background task failed: ").size()));

  // Cancelled while it waits to retry: a "cancelled" receipt and no end of its own.
  LoopRig cancelled;
  cancelled.llm.api.queueMessages(FakeMessagesApi::errorResponse(429, "rate_limit_error", "Slow down"));
  const std::string waiting = cancelled.start("Find the opening hours");
  ASSERT_TRUE(testing::waitUntil([&] { return cancelled.llm.scheduler.hasPending(1.5); }));
  cancelled.manager().cancel(waiting);
  // The receipt is what to wait for here: cancel returns before the sleeping coroutine has woken
  // and written it.
  ASSERT_TRUE(testing::waitUntil([&] { return cancelled.rig.receiptsOf("bg_agent_run").size() == 1; }));
  EXPECT_EQ(cancelled.rig.receiptsOf("bg_agent_run")[0].detail.at("outcome"), "cancelled");
  EXPECT_EQ(cancelled.rig.get(waiting).status, Status::cancelled);
  // A cancelled run doesn't go through finish, so nothing is announced, and the retry it was
  // waiting for is never sent.
  EXPECT_TRUE(cancelled.rig.announced.empty());
  EXPECT_EQ(cancelled.llm.api.messageRequests().size(), 1u);
}

TEST(BackgroundLoop, TheStepCapIsKeptWithinOneToTwenty) {
  struct Case {
    int setting;
    std::size_t steps;
  };
  // Values outside the range are pulled to its nearest end: 0 still allows one step, and 25 is cut
  // to 20.
  for (const Case& c : std::vector<Case>{{0, 1}, {25, 20}}) {
    LoopRig loop;
    loop.rig.settings.mcpStepCap = c.setting;
    // Just as many replies as steps are queued, each with its own query so that the repeat limit
    // doesn't end the run before the cap.
    for (std::size_t i = 0; i < c.steps; ++i) loop.llm.api.queueMessages(toolReply("web_search", query(static_cast<int>(i))));
    const AgentThread ended = loop.waitForEnd(loop.start("Keep searching"));
    EXPECT_EQ(ended.result, "Stopped after " + std::to_string(c.steps) +
                                " steps without a final answer \u2014 ask again to continue.");
    EXPECT_EQ(loop.llm.api.messageRequests().size(), c.steps);
    EXPECT_EQ(ended.stepCount, static_cast<std::int64_t>(c.steps));
  }
}

TEST(BackgroundLoop, OnlyOfferedToolsRunAndThePolicyDecidesTheRest) {
  struct Case {
    AgentRunPolicy policy;
    bool execRuns;
  };
  // The three calls meet three rules. The first tool isn't offered, so it is refused under both
  // policies; workspace_exec runs only under assist; open_url needs confirmation under both. Each
  // refusal costs a step but doesn't end the run, so the fourth reply can still finish it.
  for (const Case& c : std::vector<Case>{{AgentRunPolicy::unattended, false}, {AgentRunPolicy::assist, true}}) {
    LoopRig loop;
    loop.llm.api.queueMessages(toolReply("start_background_task", R"({"prompt":"spawn another"})"));
    loop.llm.api.queueMessages(toolReply("workspace_exec", R"({"project":"site","command":"npm run build"})"));
    loop.llm.api.queueMessages(toolReply("open_url", R"({"url":"https://example.com"})"));
    loop.llm.api.queueMessages(textReply("Done."));
    const AgentThread ended = loop.waitForEnd(loop.start("Build the site", c.policy));
    EXPECT_EQ(ended.status, Status::finished);
    EXPECT_EQ(ended.result, "Done.");
    EXPECT_TRUE(text::contains(loop.historyOf(1), "(tool start_background_task is not available to background tasks "
                                                 "and was not run)"));
    // The fourth request is the first to carry the outcome of the third step.
    EXPECT_TRUE(text::contains(loop.historyOf(3), "(open_url needs the user's confirmation"));
    std::vector<std::string> ran;
    for (const ToolCall& call : loop.rig.executed) ran.push_back(call.name);
    EXPECT_EQ(ran, c.execRuns ? std::vector<std::string>{"workspace_exec"} : std::vector<std::string>{});
    const auto skipped = loop.rig.receiptsOf("bg_tool_call");
    // The last receipt belongs to open_url. The tool that wasn't offered leaves none, only a text
    // for the model.
    EXPECT_EQ(skipped.back().detail.at("outcome"), "needs_confirmation_skipped");
    EXPECT_EQ(skipped.back().error, "needs_confirmation");
    // Each tool call carries the thread as its loop and the thread's token.
    for (const ToolCallContext& context : loop.rig.contexts) EXPECT_EQ(context.loopId, ended.id);
  }
}

TEST(BackgroundLoop, GuidanceCarriesTheLocalTimeAndTheArtifactOutlivesAModelFailure) {
  LoopRig loop;
  // Set before the start, because the guidance is built once while the run is being prepared.
  loop.manager().timeZone = "Europe/Paris";
  loop.rig.toolAnswers["create_document"] = [](const ToolCall& c) {
    // The path has a space on purpose: the artifact link must come out as a file URL with %20 in
    // its place.
    return ToolExecutionResult::succeeded(c, "Saved PDF to /home/a/My Docs/Report.pdf and opened it.");
  };
  loop.llm.api.queueMessages(toolReply("create_document", R"({"format":"pdf","title":"Report","content":"# Hi"})"));
  // A 400 isn't transient, so a single error ends the run without a retry.
  loop.llm.api.queueMessages(FakeMessagesApi::errorResponse(400, "invalid_request_error", "Bad request"));
  const AgentThread ended = loop.waitForEnd(loop.start("Write the report"));
  EXPECT_EQ(ended.status, Status::failed);
  EXPECT_EQ(ended.artifactURL, "file:///home/a/My%20Docs/Report.pdf");
  const Json first = Json::parse(loop.llm.api.messageRequests().at(0).body);
  // The guidance travels with the current user message, the last one in the request, and not in
  // the system prompt.
  const std::string user = first.at("messages").back().dump();
  // The rig's clock stands at 2027-01-15 08:00 UTC: 09:00 in Paris.
  EXPECT_TRUE(text::contains(user, "[Current time: 2027-01-15T09:00:00+01:00] You are Kestro running an UNATTENDED "
                                   "background task."))
      << user;
  EXPECT_TRUE(text::contains(first.dump(), "You are Kestro's background agent."));
}

TEST(BackgroundLoop, TheDailyCheckCountsWhatOtherRunsHaveNotBookedYet) {
  testing::ManagerRig rig;
  rig.settings.dailyBudgetUSD = 1.0;
  // Zero switches the per-run budget off, so only the daily one can stop B.
  rig.settings.backgroundRunBudgetUSD = 0;
  const LLMUsage sixtyCents{600'000, 0, 0, 0};
  // A spends $0.60 first and goes on thinking; then B spends $0.60. Nothing is booked yet, but
  // together they are over the day's $1.00 when B looks before its second step.
  rig.script("Run A", {{1, testing::callingTools({testing::toolCall("find_file", {{"query", "a"}})}, sixtyCents)},
                       {100, testing::finalAnswer("A done.")}});
  rig.script("Run B", {{2, testing::callingTools({testing::toolCall("web_search", {{"query", "b"}})}, sixtyCents)},
                       {100, testing::finalAnswer("B done.")}});
  // Both runs pass the check at the start, since neither has spent anything yet.
  const std::string a = rig.manager.start("Run A", std::nullopt, AgentRunPolicy::unattended)->id;
  const std::string b = rig.manager.start("Run B", std::nullopt, AgentRunPolicy::unattended)->id;
  rig.advance(1);
  // The three are the first step of A, the first of B and the second of A, which may go on because
  // $0.60 is still under $1.00.
  ASSERT_TRUE(testing::waitUntil([&] { return rig.requests.size() == 3; }));  // A's second step is under way
  EXPECT_DOUBLE_EQ(rig.get(a).costUSD, 0.6);
  // B's first reply arrives now, bringing the day to $1.20, and its next check stops it. A's
  // second answer is still far off.
  rig.advance(1);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.ended(b); }));
  EXPECT_EQ(rig.get(b).status, Status::stopped);
  EXPECT_EQ(rig.get(b).result, BackgroundRun::dailyStopText);
  EXPECT_EQ(rig.receiptsOf("bg_agent_run").at(0).detail.at("outcome"), "daily_budget_capped");
  // B's own booking is the only one: A's cost was counted while still unbooked.
  ASSERT_EQ(rig.spent.size(), 1u);
  EXPECT_DOUBLE_EQ(rig.spent[0], 0.6);
  EXPECT_EQ(rig.get(a).status, Status::running);
  // A is still waiting for its slow second answer, so it is ended here and not left running when
  // the rig is destroyed.
  rig.manager.cancel(a);
}

TEST(BackgroundLoop, RunsOnTheManagedAccount) {
  LoopRig loop;
  // Overrides the own-key mode that the LoopRig constructor has just set.
  loop.llm.settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  testing::FakeHttpServer account;
  testing::FakeManagedChat chat(account);
  loop.llm.settings.setKestroAPIBaseURL(account.url("").toString().toStdString());
  chat.queue(testing::FakeResponse::json(
      R"({"reply":{"text":"","toolCalls":[{"id":"c1","name":"web_search","arguments":{"query":"hours"}}],)"
      R"("usage":{"nonCachedInputTokens":2000,"cacheReadTokens":0,"cacheCreationTokens":0,"outputTokens":100},)"
      R"("stopReason":"tool_use"}})"));
  chat.queue(testing::FakeManagedChat::reply("Open 9 to 5."));
  const AgentThread ended = loop.waitForEnd(loop.start("Find the opening hours"));
  EXPECT_EQ(ended.status, Status::finished);
  EXPECT_EQ(ended.result, "Open 9 to 5.");
  ASSERT_EQ(chat.requests().size(), 2u);
  const Json second = Json::parse(chat.requests()[1].body);
  // The doubled backslash matches the two characters that a line break becomes in dumped JSON.
  EXPECT_TRUE(text::contains(second.dump(), "(web_search returned)\\nok hours")) << second.dump();
  const auto run = loop.rig.receiptsOf("bg_agent_run");
  ASSERT_EQ(run.size(), 1u);
  EXPECT_TRUE(run[0].success);
  EXPECT_EQ(run[0].detail.at("steps"), "2");
  EXPECT_EQ(run[0].detail.at("model"), "claude-haiku-4-5");
  // 2000 input tokens at $1 a million are $0.0020 and 100 output tokens at $5 a million are
  // $0.0005; the final answer adds nothing to the sum.
  EXPECT_EQ(run[0].detail.at("cost_usd"), "0.0025");
  EXPECT_EQ(loop.rig.composioSaves, 1);
}

}  // namespace
}  // namespace kestro
