// A delegated run end to end in the process: the real model service on the user's own key
// against the fake Messages API, the real tool router (loop "agent") with the screen tools over
// the simulated desktop, and a confirmation answered by a fake voice side.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/agent/runner_test_support.h"
#include "app/llm/llm_test_support.h"
#include "app/tools/sim_desktop_rig.h"
#include "app/tools/tool_router.h"
#include "app/tools/tools_test_support.h"
#include "core/spend/provider_prices.h"

namespace kestro {
namespace {

using agent_testing::Receipt;
using testing::FakeMessagesApi;
using testing::SseScript;
using Json = nlohmann::json;
using Verdict = VoiceAgentRunner::ConfirmationVerdict;

class AgentRunInProcessTest : public ::testing::Test {
 protected:
  AgentRunInProcessTest() {
    llm.useOwnKey();
    desktop.screenTools.registerInto(router.handlers());

    runner.pendingTaskStore = &pendingTasks;
    runner.unfinishedRunStore = &unfinished;
    runner.receiptSink = [this](const std::string& kind, const VoiceAgentRunner::ReceiptDetail& detail, bool success,
                                std::optional<std::string> error) {
      receipts.push_back({kind, detail, success, std::move(error)});
    };
    runner.profilerMark = [](std::string_view) {};
    runner.debugLog = [](std::string_view) {};
    runner.skillsProvider = [] { return std::vector<Skill>(); };
    runner.timeZoneId = "UTC";
    runner.frontmostAppProvider = [] { return std::optional<std::string>("Setup"); };
    runner.screenElementLabel = [this](long long id, long long index) { return desktop.controller.label(id, index); };
    runner.confirmationHandler = [this](ToolCall call, ToolDefinition, std::string summary) -> QCoro::Task<Verdict> {
      questions.push_back(call.name + ": " + summary);
      co_return Verdict::approved;
    };
  }

  bool waitFor(const std::function<bool()>& condition) { return llm.waitFollowingRealTime(condition); }
  Json requestBody(std::size_t index) { return Json::parse(llm.api.messageRequests().at(index).body); }

  testing::LLMRig llm;
  UserDefaultsPendingConnectionStorage storage{llm.defaults};
  UnfinishedRunStore unfinished{storage, [this] { return llm.clock.now(); }};
  PendingConnectionTaskStore pendingTasks{storage, [this] { return llm.clock.now(); }};
  std::vector<Receipt> receipts;
  std::vector<std::string> questions;

  testing::SimSetupDesktop desktop{llm.scheduler, llm.clock, TurnRoutingContext::shared()};
  testing::FakeMcpInvoker invoker;
  testing::FakeIntegrationMemory integrationMemory;
  ConnectedAppCalls connected{invoker, integrationMemory, RuntimeToolRegistry::shared()};
  ToolRouter router{connected};

  VoiceAgentRunner runner{
      [this](VoiceAgentRunner::StepInput input, std::shared_ptr<LLMCallControl> control) {
        return llm.service.sendUserMessage(std::move(input), LLMCallOptions{std::move(control), {}});
      },
      [this](ToolCall call, CancellationToken token) {
        return router.execute(std::move(call), ToolCallContext{"agent", std::move(token)});
      },
      llm.scheduler, llm.clock};
};

TEST_F(AgentRunInProcessTest, ASnapshotThenAConfirmedPressOnTheSimulatedDesktop) {
  llm.api.queueMessages(FakeMessagesApi::streamed(SseScript()
                                                      .messageStart(120, 40, 30)
                                                      .toolUseBlock(0, "tu1", "screen_snapshot", {"{}"})
                                                      .messageDelta("tool_use", 11)
                                                      .messageStop()));
  llm.api.queueMessages(FakeMessagesApi::streamed(
      SseScript()
          .messageStart(200, 50, 0)
          .toolUseBlock(0, "tu2", "screen_act", {R"({"snapshot_id":"1","index":"0","action":"press"})"})
          .messageDelta("tool_use", 13)
          .messageStop()));
  llm.api.queueMessages(FakeMessagesApi::streamed(
      SseScript().messageStart(300, 60, 0).textBlock(0, {"Done — I clicked ", "Next."}).messageDelta("end_turn", 17).messageStop()));

  auto result = kestro::testing::start(runner.run("click next on the setup screen"));
  ASSERT_TRUE(waitFor([&] { return result->has_value(); }));
  const VoiceAgentRunner::Outcome& outcome = **result;

  // The press reached the application, after one question worded from the element's label.
  EXPECT_EQ(desktop.next->pressCount, 1);
  EXPECT_EQ(questions, std::vector<std::string>{"screen_act: Press \u201cNext\u201d on screen \u2014 go ahead?"});
  EXPECT_TRUE(runner.screenSequence().isActive);
  EXPECT_EQ(runner.screenSequence().remaining, 8);
  EXPECT_EQ(runner.screenSequence().context, "Setup");

  const double cost = ProviderPrices::anthropicUSD("claude-haiku-4-5", 620, 150, 30, 41);
  EXPECT_EQ(outcome, (VoiceAgentRunner::Outcome{"Done — I clicked Next.", true, cost, "finished", std::nullopt}));
  ASSERT_EQ(receipts.size(), 3u);
  EXPECT_EQ(receipts[0], agent_testing::toolReceipt("screen_snapshot", "auto_run", true));
  EXPECT_EQ(receipts[1], agent_testing::toolReceipt("screen_act", "voice_confirmed", true));
  const Receipt& run = receipts[2];
  EXPECT_EQ(run.kind, "voice_agent_run");
  EXPECT_TRUE(run.success);
  EXPECT_EQ(run.detail.at("outcome"), "finished");
  EXPECT_EQ(run.detail.at("steps"), "3");
  EXPECT_EQ(run.detail.at("input_tokens"), "800");
  EXPECT_EQ(run.detail.at("output_tokens"), "41");
  EXPECT_EQ(run.detail.at("cache_read_tokens"), "150");
  EXPECT_EQ(run.detail.at("cache_write_tokens"), "30");
  EXPECT_EQ(run.detail.at("cost_usd"), text::fixedDecimals(cost, 4));
  EXPECT_GE(std::stoll(run.detail.at("tool_ms")), 250);  // the press settles

  // Each later step is "(continue N)" after the results of the one before.
  ASSERT_EQ(llm.api.messageRequests().size(), 3u);
  const Json second = requestBody(1);
  EXPECT_NE(second["messages"].back()["content"].dump().find("(continue 1)"), std::string::npos);
  EXPECT_NE(second["messages"].dump().find("(screen_snapshot returned)\\nSnapshot 1 of Setup"), std::string::npos)
      << second["messages"].dump();
  EXPECT_FALSE(second.contains("tool_choice"));
  const Json third = requestBody(2);
  EXPECT_NE(third["messages"].back()["content"].dump().find("(continue 2)"), std::string::npos);
  EXPECT_NE(third["messages"].dump().find("(screen_act returned)"), std::string::npos);
  EXPECT_EQ(runner.history().back().text, "Done — I clicked Next.");
  EXPECT_FALSE(runner.isBusy());
}

}  // namespace
}  // namespace kestro
