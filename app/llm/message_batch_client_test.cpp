#include "app/llm/message_batch_client.h"

#include <QRegularExpression>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/llm/llm_test_support.h"
#include "app/testing/fake_managed_chat.h"
#include "app/testing/resource_meter.h"

namespace kestro {
namespace {

using testing::FakeMessagesApi;
using testing::RecordedRequest;
using testing::Started;
using Json = nlohmann::json;
using Step = FakeMessagesApi::BatchStep;

class MessageBatchTest : public ::testing::Test {
 protected:
  MessageBatchTest() {
    rig.useOwnKey();
    rig.api.setResultsBody(FakeMessagesApi::succeededLine("kestro-x", "From the batch."));
  }

  BatchedRequest request(double maxWait = 300) {
    BatchedRequest r;
    r.userMessage = "  Extract the facts.  ";
    r.maxOutputTokens = 2000;
    r.modelOverride = "claude-sonnet-5";
    r.systemPromptOverride = "You extract facts.";
    r.effort = "low";
    r.maxWaitSeconds = maxWait;
    r.pollIntervalSeconds = 5;
    return r;
  }

  // Runs the call, waking each poll pause by hand; answers the reply and the pauses taken.
  std::pair<LLMResult<LLMReply>, int> run(BatchedRequest r, std::shared_ptr<LLMCallControl> control = nullptr) {
    Started<LLMResult<LLMReply>> running(rig.service.sendBatchedUserMessage(std::move(r), std::move(control)));
    int pauses = 0;
    while (!running.finished()) {
      if (!testing::waitUntil([&] { return running.finished() || pollPending(); })) break;
      if (running.finished()) break;
      rig.scheduler.advance(5);
      ++pauses;
    }
    return {running.wait(), pauses};
  }

  bool pollPending() { return rig.scheduler.hasPending(5); }

  testing::LLMRig rig;
};

TEST_F(MessageBatchTest, PollsUntilEndedAndReadsTheResultWithTheKeyOnTheApiHost) {
  rig.api.setBatchStatuses({"in_progress", "in_progress", "in_progress", "ended"});
  auto [reply, pauses] = run(request());
  ASSERT_TRUE(reply.ok()) << reply.error().errorDescription();
  EXPECT_EQ(reply->text, "From the batch.");
  EXPECT_EQ(reply->usage, (LLMUsage{100, 0, 0, 20}));
  EXPECT_EQ(rig.api.batchStatusRequests().size(), 4u);
  EXPECT_EQ(pauses, 3);
  EXPECT_TRUE(rig.api.messageRequests().empty()) << "no direct call";
  EXPECT_TRUE(rig.api.cancelRequests().empty());

  ASSERT_EQ(rig.api.batchCreations().size(), 1u);
  const RecordedRequest created = rig.api.batchCreations()[0];
  EXPECT_EQ(created.header("x-api-key"), "sk-ant-test");
  EXPECT_EQ(created.header("anthropic-version"), "2023-06-01");
  Json body = Json::parse(created.body);
  const std::string customID = body["requests"][0]["custom_id"];
  EXPECT_TRUE(QRegularExpression("^kestro-[0-9a-f]{8}$").match(QString::fromStdString(customID)).hasMatch()) << customID;
  body["requests"][0]["custom_id"] = "kestro-00000000";
  EXPECT_EQ(body.dump(), R"({"requests":[{"custom_id":"kestro-00000000","params":{"max_tokens":2000,)"
                         R"("messages":[{"content":"Extract the facts.","role":"user"}],"model":"claude-sonnet-5",)"
                         R"("output_config":{"effort":"low"},"system":[{"text":"You extract facts.","type":"text"}]}}]})");
  ASSERT_EQ(rig.api.resultRequests().size(), 1u);
  EXPECT_EQ(rig.api.resultRequests()[0].header("x-api-key"), "sk-ant-test");
}

TEST_F(MessageBatchTest, EveryFailurePointFallsBackToADirectCall) {
  struct Row {
    const char* name;
    std::function<void(testing::FakeMessagesApi&)> script;
    double maxWait;
    bool cancels;         // the batch was abandoned before it ended
    bool fetchesResults;  // the results address was the API's own
  };
  const Row rows[] = {
      {"creation refused", [](auto& api) { api.failBatchStep(Step::create, 500); }, 300, false, false},
      {"creation without an id", [](auto& api) { api.omitBatchID(); }, 300, false, false},
      {"status request refused", [](auto& api) { api.failBatchStep(Step::status, 503); }, 300, true, false},
      {"no wait at all", [](auto&) {}, 0, true, false},
      {"results on another host", [](auto& api) {
         api.setResultsURL(api.server().localhostUrl("/v1/messages/batches/msgbatch_1/results").toString().toStdString());
       }, 300, false, false},
      {"results over http", [](auto& api) {
         api.setResultsURL("http://127.0.0.1:" + std::to_string(api.server().port()) + "/v1/messages/batches/msgbatch_1/results");
       }, 300, false, false},
      {"results refused", [](auto& api) { api.failBatchStep(Step::results, 500); }, 300, false, true},
      {"no usable result line", [](auto& api) {
         api.setResultsBody(R"({"result":{"type":"errored","error":{"type":"overloaded_error"}}})");
       }, 300, false, true},
  };
  for (const Row& row : rows) {
    testing::LLMRig fresh;
    fresh.useOwnKey();
    fresh.api.setResultsBody(FakeMessagesApi::succeededLine("kestro-x", "From the batch."));
    row.script(fresh.api);
    LLMResult<LLMReply> reply = testing::runTask(fresh.service.sendBatchedUserMessage(request(row.maxWait)));
    ASSERT_TRUE(reply.ok()) << row.name << ": " << reply.error().errorDescription();
    EXPECT_EQ(reply->text, "Hello there.") << row.name;
    ASSERT_EQ(fresh.api.messageRequests().size(), 1u) << row.name;
    const Json direct = Json::parse(fresh.api.messageRequests()[0].body);
    EXPECT_EQ(direct["messages"], Json::parse(R"([{"role":"user","content":"Extract the facts."}])")) << row.name;
    EXPECT_EQ(direct["system"][0]["text"], "You extract facts.") << row.name;
    EXPECT_EQ(fresh.api.cancelRequests().size(), row.cancels ? 1u : 0u) << row.name;
    if (row.maxWait == 0) EXPECT_TRUE(fresh.api.batchStatusRequests().empty()) << row.name;
    // The key never went to a results address that is not the API's own.
    EXPECT_EQ(fresh.api.resultRequests().size(), row.fetchesResults ? 1u : 0u) << row.name;
  }
}

// Results far larger than any batch of one (500 MB, whatever their framing or encoding) are read
// no further than a JSON answer's bound, a head that never ends no further than the head's, and
// results that never come whole no longer than the deadline: the call falls back to a direct one,
// at little cost.
TEST_F(MessageBatchTest, ResultsFarTooLargeFallBackAndCostLittle) {
  for (const testing::HostileAnswer& hostile : testing::hostileAnswers(R"({"custom_id":"kestro-x","result":")")) {
    // Only an answer whose harm is time needs the short deadline to end it: held to it, the honest
    // direct call after a body past its bound missed it on a loaded machine.
    testing::LLMRig fresh(hostile.harm == testing::HostileAnswer::Harm::time ? testing::kHostileDeadline
                                                                              : std::chrono::milliseconds{0});
    fresh.useOwnKey();
    fresh.api.server().once("GET", "/v1/messages/batches/msgbatch_1/results", hostile.response);
    testing::ResourceMeter meter;
    LLMResult<LLMReply> reply = testing::runTask(fresh.service.sendBatchedUserMessage(request()));
    ASSERT_TRUE(reply.ok()) << hostile.name << ": " << reply.error().errorDescription();
    EXPECT_EQ(reply->text, "Hello there.") << hostile.name;
    EXPECT_EQ(fresh.api.resultRequests().size(), 1u) << hostile.name;
    EXPECT_EQ(fresh.api.messageRequests().size(), 1u) << hostile.name << ": the direct call";
    EXPECT_TRUE(meter.peakGrowthBelow(testing::kHostilePeakGrowthBound)) << hostile.name;
    EXPECT_LT(meter.longestStall(), testing::kHostileStallBound) << hostile.name;
  }
}

TEST_F(MessageBatchTest, AnAbandonedBatchIsCancelledOnTheProvidersSide) {
  rig.api.setBatchStatuses({"in_progress"});
  auto [reply, pauses] = run(request(10));
  ASSERT_TRUE(reply.ok()) << reply.error().errorDescription();
  EXPECT_EQ(reply->text, "Hello there.") << "the direct call answered";
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(rig.api.batchStatusRequests().size(), 2u);
  ASSERT_EQ(rig.api.cancelRequests().size(), 1u);
  EXPECT_EQ(rig.api.cancelRequests()[0].header("x-api-key"), "sk-ant-test");

  // A caller that gives up during a pause: the batch is cancelled, and the direct call fails
  // with the cancellation.
  testing::LLMRig other;
  other.useOwnKey();
  other.api.setBatchStatuses({"in_progress"});
  auto control = std::make_shared<LLMCallControl>();
  Started<LLMResult<LLMReply>> running(other.service.sendBatchedUserMessage(request(), control));
  ASSERT_TRUE(testing::waitUntil([&] { return other.scheduler.hasPending(5); }));
  control->cancel();
  LLMResult<LLMReply>& cancelled = running.wait();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_TRUE(cancelled.error().isCancelled());
  EXPECT_EQ(other.api.cancelRequests().size(), 1u);
  EXPECT_TRUE(other.api.messageRequests().empty());
}

TEST_F(MessageBatchTest, NoBatchWithoutAKeyOrOnTheManagedAccount) {
  rig.keychain.save(KeychainStore::Slot::claudeBrain, "   ");
  LLMResult<LLMReply> reply = testing::runTask(rig.service.sendBatchedUserMessage(request()));
  EXPECT_EQ(reply.error(), LLMCompletionError::noAPIKey());
  EXPECT_TRUE(rig.api.server().requests().empty());

  EXPECT_EQ(testing::runTask(rig.service.sendBatchedUserMessage(BatchedRequest{.userMessage = " \n"})).error(),
            LLMCompletionError::decode("Message is empty."));

  testing::FakeHttpServer account;
  testing::FakeManagedChat chat(account);
  rig.settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  rig.settings.setKestroAPIBaseURL(account.url("").toString().toStdString());
  reply = testing::runTask(rig.service.sendBatchedUserMessage(request()));
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->text, "Hello from Kestro.");
  EXPECT_TRUE(rig.api.batchCreations().empty());
  ASSERT_EQ(chat.requests().size(), 1u);
  const Json sent = Json::parse(chat.requests()[0].body);
  EXPECT_EQ(sent["system"]["raw"], "You extract facts.");
  EXPECT_EQ(sent["modelPreference"]["mode"], "sonnet");
  EXPECT_FALSE(sent.contains("stream"));
}

}  // namespace
}  // namespace kestro
