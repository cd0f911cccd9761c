/*
 * Drives the client against a scripted transport and a hand-advanced clock, so replies, time-outs
 * and cancellations happen exactly when a test says so. The transport records what it is asked to
 * send, notify and withdraw, and the tests compare those records with what the client's calls
 * return. A test either queues replies before calling, or starts a call without running it to the
 * end and settles it later through answer, the clock or a cancellation.
 */
#include "app/mcp/mcp_client.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/base/scheduler.h"
#include "app/mcp/mcp_completion.h"
#include "app/testing/event_loop.h"

namespace kestro {
namespace {

using testing::runTask;

// A transport whose replies the test scripts: queued results answer requests in order; with none
// queued a request waits until the test answers it or it is withdrawn.
class ScriptedTransport final : public MCPTransport {
 public:
  QCoro::Task<MCPDone> start() override {
    running = true;
    co_return mcpDone();
  }
  QCoro::Task<MCPOutcome<MCPResult>> send(MCPRequest request) override {
    // Recorded before the running check, so a refused request shows up here too.
    requests.push_back(request);
    if (!running) co_return MCPClientError::notRunning();
    if (!replies.empty()) {
      MCPOutcome<MCPResult> reply = replies.front();
      replies.pop_front();
      co_return reply;
    }
    // The local reference keeps the completion alive after withdraw or answer has erased its map
    // entry.
    auto completion = std::make_shared<MCPCompletion<MCPOutcome<MCPResult>>>();
    waiting[request.id] = completion;
    auto reply = completion->wait();
    co_return co_await reply;
  }
  QCoro::Task<MCPDone> sendNotification(std::string method, std::string paramsJSON) override {
    // Method and parameters are joined by a space, so that a test can compare one string.
    notifications.push_back(paramsJSON.empty() ? method : method + " " + paramsJSON);
    if (notificationError) co_return *notificationError;
    co_return mcpDone();
  }
  QCoro::Task<> shutdown() override {
    running = false;
    // The map is emptied before the waiters are finished, so code they resume cannot disturb the
    // loop.
    for (auto& [id, completion] : std::exchange(waiting, {})) completion->finish(MCPClientError::cancelled());
    co_return;
  }
  bool isRunning() const override { return running; }
  void withdraw(std::int64_t id, MCPClientError reason) override {
    // Recorded even when no request with this id is waiting.
    withdrawn.push_back(id);
    if (auto it = waiting.find(id); it != waiting.end()) {
      it->second->finish(reason);
      waiting.erase(it);
    }
  }
  void answer(std::int64_t id, MCPOutcome<MCPResult> reply) {
    // An id that was withdrawn or already answered is no longer in the map, so a late reply is
    // dropped.
    if (auto it = waiting.find(id); it != waiting.end()) {
      it->second->finish(std::move(reply));
      waiting.erase(it);
    }
  }

  bool running = false;
  std::deque<MCPOutcome<MCPResult>> replies;
  std::optional<MCPClientError> notificationError;
  std::vector<MCPRequest> requests;
  std::vector<std::string> notifications;
  std::vector<std::int64_t> withdrawn;
  std::map<std::int64_t, std::shared_ptr<MCPCompletion<MCPOutcome<MCPResult>>>> waiting;
};

// Its protocol version differs on purpose from the one the client offers.
const MCPInitializeResult kInitialized{"2025-06-18", {"srv", "1"}};

class MCPClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
  // Without the start, the transport would refuse each request with notRunning.
  void SetUp() override { runTask(client.start()); }

  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  ManualScheduler scheduler;
  // Declared last because it is built from the two members above and holds a reference to the
  // scheduler, which must outlive it.
  MCPClient client{transport, scheduler};
};

TEST_F(MCPClientTest, HandshakeListAndCallNumberRequestsFromOne) {
  // The three replies are used up in call order: handshake, tool list, tool call.
  transport->replies = {MCPResult(kInitialized), MCPResult(MCPListToolsResult{{{"echo", std::nullopt, {}}}}),
                        MCPResult(MCPCallToolResult{{MCPContent::text("x")}, true})};
  const auto initialized = runTask(client.initialize("Kestro", "0.1", MCPClient::handshakeTimeoutSeconds));
  ASSERT_TRUE(initialized.ok());
  EXPECT_EQ(initialized.value(), kInitialized);  // another protocol version is accepted
  EXPECT_EQ(transport->notifications, std::vector<std::string>{"notifications/initialized"});
  const auto& params = std::get<MCPInitializeParams>(transport->requests.at(0).params);
  EXPECT_EQ(params.protocolVersion, "2024-11-05");
  EXPECT_EQ(params.clientInfo, (MCPClientInfo{"Kestro", "0.1"}));

  EXPECT_EQ(runTask(client.listTools(60)).value().size(), 1u);
  const auto called = runTask(client.callTool("echo", {{"m", "x"}}, 30));
  ASSERT_TRUE(called.ok());
  EXPECT_EQ(called.value().isError, true);  // a tool's own failure is a result here
  std::vector<std::int64_t> ids;
  for (const MCPRequest& request : transport->requests) ids.push_back(request.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));
  // Ids 1 to 3 are spent, so the next request would get 4.
  EXPECT_EQ(client.nextID(), 4);
}

TEST_F(MCPClientTest, WrongKindsOfReply) {
  // One reply per call below: a tool list for the first handshake, a server error for the second,
  // then handshake results for the list and the tool call. The server's error must come through
  // unchanged, while the three mismatches turn into unexpectedResponse.
  transport->replies = {MCPResult(MCPListToolsResult{}), MCPClientError::rpc({-32600, "bad"}),
                        MCPResult(kInitialized), MCPResult(kInitialized)};
  EXPECT_EQ(runTask(client.initialize("Kestro", "0.1", 60)).error(),
            MCPClientError::unexpectedResponse("initialize returned non-initialize result"));
  EXPECT_EQ(runTask(client.initialize("Kestro", "0.1", 60)).error(), MCPClientError::rpc({-32600, "bad"}));
  EXPECT_EQ(runTask(client.listTools(60)).error(),
            MCPClientError::unexpectedResponse("tools/list returned non-toolsList result"));
  EXPECT_EQ(runTask(client.callTool("t", {}, 60)).error(),
            MCPClientError::unexpectedResponse("tools/call returned non-toolsCall result"));
  // Both handshakes failed before the point where the client announces itself as initialized.
  EXPECT_TRUE(transport->notifications.empty());
}

TEST_F(MCPClientTest, UndeliveredNotificationFailsTheHandshake) {
  transport->replies = {MCPResult(kInitialized)};
  // The request itself succeeds here, so the error can only come from the notification that
  // follows it.
  transport->notificationError = MCPClientError::unexpectedResponse("HTTP 400");
  EXPECT_EQ(runTask(client.initialize("Kestro", "0.1", 60)).error(), MCPClientError::unexpectedResponse("HTTP 400"));
}

TEST_F(MCPClientTest, TimerWithdrawsTheRequestAndItsIdIsSpent) {
  // No reply is queued, so request 1 stays waiting with its timer set for 60 seconds.
  auto handshake = client.initialize("Kestro", "0.1", MCPClient::handshakeTimeoutSeconds);
  // At 59.9 seconds the limit has not passed; the further 0.1 brings the clock to 60 and fires the
  // timer.
  scheduler.advance(59.9);
  EXPECT_TRUE(transport->withdrawn.empty());
  scheduler.advance(0.1);
  EXPECT_EQ(runTask(std::move(handshake)).error(), MCPClientError::timeout());
  EXPECT_EQ(transport->withdrawn, std::vector<std::int64_t>{1});
  transport->answer(1, MCPResult(kInitialized));  // late: nobody waits any more
  transport->replies = {MCPResult(MCPListToolsResult{})};
  EXPECT_TRUE(runTask(client.listTools(60)).ok());
  // The timed-out handshake used up id 1, so the list request gets 2.
  EXPECT_EQ(transport->requests.back().id, 2);
  EXPECT_EQ(scheduler.pendingCount(), 0u);  // the answered request's timer was cancelled
}

TEST_F(MCPClientTest, ConcurrentCallsAndCancellation) {
  auto cancellation = std::make_shared<MCPCancellation>();
  // Both calls are started before either is awaited, so requests 1 and 2 wait side by side. Only
  // the second is tied to the cancellation.
  auto first = client.callTool("a", {}, 30);
  auto second = client.callTool("b", {}, 30, cancellation);
  cancellation->cancel();
  EXPECT_EQ(runTask(std::move(second)).error(), MCPClientError::cancelled());
  // The server hears which request was given up; the timed-out or answered ones are not named.
  EXPECT_EQ(transport->withdrawn, std::vector<std::int64_t>{2});
  EXPECT_EQ(transport->notifications,
            std::vector<std::string>{
                R"(notifications/cancelled {"reason":"The user cancelled the request.","requestId":2})"});
  // Request 1 is still waiting after the cancel and can be answered as usual.
  transport->answer(1, MCPResult(MCPCallToolResult{{MCPContent::text("done")}, std::nullopt}));
  EXPECT_EQ(runTask(std::move(first)).value().content.at(0).value, "done");
  EXPECT_EQ(transport->requests.at(0).id, 1);
  EXPECT_EQ(transport->requests.at(1).id, 2);
  // A cancelled object refuses later calls before anything is sent.
  EXPECT_EQ(runTask(client.callTool("c", {}, 30, cancellation)).error(), MCPClientError::cancelled());
  // The refused call never reached the transport, so the count stays at two, and with no hook
  // registered there is no second notification either.
  EXPECT_EQ(transport->requests.size(), 2u);
  EXPECT_EQ(transport->notifications.size(), 1u);
}

TEST_F(MCPClientTest, AfterShutdownCallsFailAtOnce) {
  runTask(client.shutdown());
  EXPECT_FALSE(client.isRunning());
  // The client makes no check of its own here; the refusal comes from the transport, which
  // shutdown has marked as not running.
  EXPECT_EQ(runTask(client.callTool("a", {}, 30)).error(), MCPClientError::notRunning());
}

}  // namespace
}  // namespace kestro
