#include "app/llm/anthropic_messages_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/llm/llm_test_support.h"
#include "core/json/json.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::FakeChunk;
using testing::FakeHttpServer;
using testing::FakeMessagesApi;
using testing::FakeResponse;
using testing::SseScript;
using testing::Started;
using Json = nlohmann::json;

class AnthropicMessagesClientTest : public ::testing::Test {
 protected:
  AnthropicMessagesCall call(std::string user = "Hi") {
    AnthropicMessagesCall c;
    c.baseURL = rig.api.baseURL();
    c.model = "claude-sonnet-5";
    c.apiKey = "sk-ant-test";
    c.system = "SYS";
    c.user = std::move(user);
    c.maxTokens = 100;
    c.onTextDelta = [this](std::string_view fragment) { deltas.emplace_back(fragment); };
    return c;
  }
  LLMResult<LLMReply> send(AnthropicMessagesCall c, std::shared_ptr<LLMCallControl> control = nullptr) {
    return testing::runTask(rig.service.anthropic().send(std::move(c), std::move(control)));
  }

  testing::LLMRig rig;
  std::vector<std::string> deltas;
};

TEST_F(AnthropicMessagesClientTest, SendsTheGoldenRequestOverTlsAndStreamsTextInOrderWhileTheReplyIsOpen) {
  SseScript script;
  script.messageStart(10, 20, 30).textBlock(0, {"Hel", "lo"});
  std::vector<FakeChunk> chunks = script.eventChunks();
  // The end of the reply comes well after the text.
  for (FakeChunk& chunk : SseScript().messageDelta("end_turn", 7).messageStop().eventChunks(600ms)) chunks.push_back(chunk);
  rig.api.queueMessages(FakeMessagesApi::streamed(std::move(chunks)));

  AnthropicMessagesCall c = call();
  c.history = {{ChatTurn::Role::user, "earlier"}};
  Started<LLMResult<LLMReply>> running(rig.service.anthropic().send(std::move(c)));
  ASSERT_TRUE(testing::waitUntil([&] { return deltas.size() == 2; }));
  EXPECT_FALSE(running.finished()) << "the fragments arrived while the reply was still open";
  LLMResult<LLMReply>& reply = running.wait();

  ASSERT_TRUE(reply.ok()) << reply.error().errorDescription();
  EXPECT_EQ(deltas, (std::vector<std::string>{"Hel", "lo"}));
  EXPECT_EQ(reply->text, "Hello");
  EXPECT_EQ(reply->usage, (LLMUsage{10, 20, 30, 7}));

  ASSERT_EQ(rig.api.messageRequests().size(), 1u);
  const testing::RecordedRequest sent = rig.api.messageRequests()[0];
  EXPECT_EQ(sent.header("x-api-key"), "sk-ant-test");
  EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.body,
            R"({"max_tokens":100,"messages":[{"content":[{"cache_control":{"type":"ephemeral"},"text":"earlier","type":"text"}],)"
            R"("role":"user"},{"content":"Hi","role":"user"}],"model":"claude-sonnet-5","stream":true,)"
            R"("system":[{"cache_control":{"ttl":"1h","type":"ephemeral"},"text":"SYS","type":"text"}]})");
}

TEST_F(AnthropicMessagesClientTest, ToolJsonSplitAcrossEventsAndTcpChunksAndThinkingLeavesNoTrace) {
  SseScript script;
  script.messageStart()
      .thinkingBlock(0, {"Let me think", " about it."})
      .textBlock(1, {"Opening "})
      .toolUseBlock(2, "toolu_1", "open_app", {"{\"ap", "p\": \"No", "tes\"}"})
      .messageDelta("tool_use", 9)
      .messageStop();
  rig.api.queueMessages(FakeMessagesApi::streamed(script.chunks(37, 2ms)));

  LLMResult<LLMReply> reply = send(call());
  ASSERT_TRUE(reply.ok()) << reply.error().errorDescription();
  EXPECT_EQ(reply->text, "Opening");
  EXPECT_EQ(deltas, std::vector<std::string>{"Opening "}) << "thinking never reaches the caller";
  ASSERT_EQ(reply->toolCalls.size(), 1u);
  EXPECT_EQ(reply->toolCalls[0].id, "toolu_1");
  EXPECT_EQ(reply->toolCalls[0].argument("app"), "Notes");
  EXPECT_FALSE(reply->hitMaxTokens);
}

TEST_F(AnthropicMessagesClientTest, StreamFailures) {
  struct Row {
    const char* name;
    FakeResponse response;
    LLMCompletionError expected;
  };
  FakeResponse cut = FakeMessagesApi::streamed(SseScript().messageStart().textBlock(0, {"partial"}).eventChunks());
  cut.endAbruptly = true;
  const Row rows[] = {
      {"error event", FakeMessagesApi::streamed(SseScript().messageStart().error("overloaded_error", "Overloaded")),
       LLMCompletionError::http(529, "Overloaded")},
      {"cut before message_stop", cut,
       LLMCompletionError::streamDropped("The model stream ended before completion (connection dropped mid-generation).")},
      {"ends cleanly without message_stop",
       FakeMessagesApi::streamed(SseScript().messageStart().textBlock(0, {"partial"}).messageDelta()),
       LLMCompletionError::streamDropped("The model stream ended before completion (connection dropped mid-generation).")},
      {"only thinking", FakeMessagesApi::streamed(SseScript().thinkingBlock(0, {"hmm"}).messageDelta("max_tokens").messageStop()),
       LLMCompletionError::decode("The model ran out of output budget before answering (max_tokens hit mid-thinking).")},
  };
  for (const Row& row : rows) {
    rig.api.queueMessages(row.response);
    LLMResult<LLMReply> reply = send(call());
    ASSERT_FALSE(reply.ok()) << row.name;
    EXPECT_EQ(reply.error(), row.expected) << row.name << ": " << reply.error().errorDescription();
  }
}

TEST_F(AnthropicMessagesClientTest, AnErrorStatusReportsABoundedBodyAndARefusedKeyIsDroppedFromTheCache) {
  std::string body;
  while (body.size() < 50000) body += std::string(99, 'x') + "\n";
  rig.api.queueMessages(FakeResponse::text(body, 529));
  LLMResult<LLMReply> reply = send(call());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind, LLMCompletionError::Kind::http);
  EXPECT_EQ(reply.error().status, 529);
  EXPECT_GE(reply.error().text.size(), 20000u);
  EXPECT_LE(reply.error().text.size(), 20001u);

  // The key is cached after one read; a 401 drops the cache so the next read asks the store.
  rig.keychain.save(KeychainStore::Slot::claudeBrain, "sk-old");
  ASSERT_EQ(rig.keychain.load(KeychainStore::Slot::claudeBrain), "sk-old");
  rig.secrets.write(std::string(KeychainStore::kService), "anthropic_brain_api_key", "sk-new");
  EXPECT_EQ(rig.keychain.load(KeychainStore::Slot::claudeBrain), "sk-old") << "served from the cache";
  rig.api.queueMessages(FakeMessagesApi::errorResponse(401, "authentication_error", "invalid x-api-key"));
  reply = send(call());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), LLMCompletionError::http(
                               401, R"({"error":{"message":"invalid x-api-key","type":"authentication_error"},"type":"error"})"));
  EXPECT_EQ(rig.keychain.load(KeychainStore::Slot::claudeBrain), "sk-new");
}

TEST_F(AnthropicMessagesClientTest, AStalledStreamFailsAtItsDeadlineAndIsAborted) {
  std::vector<FakeChunk> pings = SseScript().messageStart().eventChunks();
  for (int i = 0; i < 400; ++i) pings.push_back({"event: ping\ndata: {\"type\": \"ping\"}\n\n", 10ms});
  rig.api.queueMessages(FakeMessagesApi::streamed(std::move(pings)));

  Started<LLMResult<LLMReply>> running(rig.service.anthropic().send(call()));
  ASSERT_TRUE(testing::waitUntil([&] { return rig.api.messageRequests().size() == 1; }));
  testing::processEventsFor(100ms);  // pings keep arriving: the idle time-out never fires
  EXPECT_FALSE(running.finished());
  rig.scheduler.advance(599);
  testing::processEventsFor(20ms);
  EXPECT_FALSE(running.finished());
  rig.scheduler.advance(1);
  LLMResult<LLMReply>& reply = running.wait();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), LLMCompletionError::decode(
                               "The model stream exceeded 600s without finishing \u2014 treating it as stalled."));
  EXPECT_EQ(rig.scheduler.pendingCount(), 0u) << "no timer outlives the call";
}

TEST_F(AnthropicMessagesClientTest, CancellingAbortsTheReplyOnTheWire) {
  std::vector<FakeChunk> chunks = SseScript().messageStart().textBlock(0, {"Hel"}).eventChunks();
  for (int i = 0; i < 100; ++i) chunks.push_back({"event: ping\ndata: {\"type\": \"ping\"}\n\n", 20ms});
  rig.api.queueMessages(FakeMessagesApi::streamed(std::move(chunks)));
  auto control = std::make_shared<LLMCallControl>();
  Started<LLMResult<LLMReply>> running(rig.service.anthropic().send(call(), control));
  ASSERT_TRUE(testing::waitUntil([&] { return deltas.size() == 1; }));
  control->cancel();
  LLMResult<LLMReply>& reply = running.wait();
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().isCancelled());
  EXPECT_EQ(rig.scheduler.pendingCount(), 0u);

  // A cancelled control sends nothing more.
  const std::size_t before = rig.api.messageRequests().size();
  reply = send(call(), control);
  EXPECT_TRUE(reply.error().isCancelled());
  EXPECT_EQ(rig.api.messageRequests().size(), before);
}

TEST_F(AnthropicMessagesClientTest, OnlyHttpsAndRedirectsLoseTheKey) {
  AnthropicMessagesCall plain = call();
  plain.baseURL = "http://127.0.0.1:9";
  EXPECT_EQ(send(plain).error(), LLMCompletionError::invalidURL("http://127.0.0.1:9"));
  plain.baseURL = "not a url";
  EXPECT_EQ(send(plain).error().kind, LLMCompletionError::Kind::invalidURL);

  FakeHttpServer elsewhere(FakeHttpServer::Transport::https);
  elsewhere.on("GET", "/moved", FakeMessagesApi::streamed(SseScript().textBlock(0, {"moved"}).end()));
  rig.api.queueMessages(FakeResponse::redirect(elsewhere.url("/moved").toString().toStdString(), 302));
  LLMResult<LLMReply> reply = send(call());
  ASSERT_EQ(elsewhere.requestCount(), 1u);
  EXPECT_FALSE(elsewhere.requests()[0].hasHeader("x-api-key"));
  EXPECT_TRUE(elsewhere.requests()[0].hasHeader("anthropic-version"));
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->text, "moved");
}

}  // namespace
}  // namespace kestro
