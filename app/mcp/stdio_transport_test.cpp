/*
 * Runs StdioTransport against real child processes and checks how requests end and how the child's
 * process group is stopped. The fixture wraps a node script whose mode argument and called tool
 * choose how the child behaves, and runTask drives the transport's coroutines to their end.
 * Transports live in a shared_ptr because send and shutdown call shared_from_this. Tests that time
 * a stop or need a broken pipe first wait until the child is ready for it, so that its start-up
 * cannot blur the result.
 */
#include "app/mcp/stdio_transport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/base/scheduler.h"
#include "app/mcp/mcp_client.h"
#include "app/mcp/mcp_test_support.h"
#include "app/testing/event_loop.h"
#include "app/testing/resource_meter.h"
#include "platform/child_process.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::callRequest;
using testing::runTask;
using testing::textOf;
using Json = nlohmann::json;
using Kind = MCPClientError::Kind;

class StdioTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
  void SetUp() override { KESTRO_REQUIRE_NODE(); }

  std::shared_ptr<StdioTransport> scripted(const std::string& mode = "normal",
                                           std::optional<MCPStringMap> env = std::nullopt) {
    return std::make_shared<StdioTransport>(testing::kNode, std::vector<std::string>{testing::scriptedServerPath(), mode},
                                            std::move(env), scheduler);
  }
  std::shared_ptr<StdioTransport> started(const std::string& mode = "normal") {
    auto transport = scripted(mode);
    // An EXPECT, because a fatal assertion returns void and cannot stand in a function that
    // returns a value; after a failed start the test's own requests then end with notRunning.
    EXPECT_TRUE(runTask(transport->start()).ok());
    return transport;
  }
  // Started, and answering: on a busy machine the child may still be starting up (a node
  // program takes a while), and a test that times how it leaves must not time its start.
  std::shared_ptr<StdioTransport> answering(const std::string& mode = "normal") {
    auto transport = started(mode);
    // The warm-up takes id 0, and its reply frees the entry in pending_, so tests can number from
    // 1.
    EXPECT_TRUE(runTask(transport->send(callRequest(0, "echo"))).ok());
    return transport;
  }
  static bool groupGone(const StdioTransport& transport) {
    return !platform::processGroupAlive(transport.processGroup());
  }

  QtScheduler scheduler;
};

TEST_F(StdioTransportTest, StartRules) {
  auto transport = scripted();
  EXPECT_EQ(runTask(transport->send(callRequest(1, "echo"))).error(), MCPClientError::notRunning());
  EXPECT_EQ(runTask(transport->sendNotification("notifications/initialized")).error(), MCPClientError::notRunning());
  EXPECT_TRUE(runTask(transport->start()).ok());
  EXPECT_TRUE(transport->isRunning());
  EXPECT_EQ(runTask(transport->start()).error(), MCPClientError::alreadyStarted());
  runTask(transport->shutdown());
  // Only notStarted allows a start; after the shutdown the state is stopped, so the transport
  // refuses although its child is gone.
  EXPECT_EQ(runTask(transport->start()).error(), MCPClientError::alreadyStarted());

  auto missing = std::make_shared<StdioTransport>("/nonexistent/server", std::vector<std::string>{}, std::nullopt, scheduler);
  EXPECT_EQ(runTask(missing->start()).error(), MCPClientError::spawnFailed("No such file or directory"));
  EXPECT_FALSE(missing->isRunning());
  EXPECT_EQ(missing->state(), StdioTransport::State::notStarted);
  EXPECT_EQ(runTask(missing->start()).error().kind, Kind::spawnFailed);  // may be tried again
}

TEST_F(StdioTransportTest, RepliesAreMatchedByIdAndEverythingElseIsDropped) {
  auto transport = started();
  const MCPOutcome<MCPResult> initialized = runTask(transport->send(
      MCPRequest{1, MCPInitializeParams{"2024-11-05", {}, {"Kestro", "0.1"}}}));
  ASSERT_TRUE(initialized.ok());
  EXPECT_EQ(std::get<MCPInitializeResult>(initialized.value()).serverInfo.name, "scripted");
  EXPECT_TRUE(runTask(transport->sendNotification("notifications/initialized")).ok());

  // A request that is never answered keeps waiting while noise, text ids and unknown ids pass by.
  auto waiting = transport->send(callRequest(2, "never"));
  // Request 2 is already in pending_ here, since a QCoro task runs at once up to its first real
  // wait. Each reply removes its own id only, so finishing 3 leaves 2 waiting.
  EXPECT_EQ(textOf(runTask(transport->send(callRequest(3, "noise"))).value()), "after noise");
  // Two replies in one write; one of them finishes the request that waited.
  auto paired = transport->send(callRequest(4, "pair", {{"other", std::int64_t{2}}}));
  EXPECT_EQ(textOf(runTask(std::move(paired)).value()), "first");
  EXPECT_EQ(textOf(runTask(std::move(waiting)).value()), "second");
  EXPECT_EQ(textOf(runTask(transport->send(callRequest(5, "split"))).value()), "split");
  EXPECT_EQ(textOf(runTask(transport->send(callRequest(6, "crlf"))).value()), "crlf");
  EXPECT_EQ(textOf(runTask(transport->send(callRequest(7, "echo", {{"message", "hi"}}))).value()), "Echo: hi");
  EXPECT_EQ(runTask(transport->send(callRequest(8, "rpcerror"))).error(),
            MCPClientError::rpc(MCPRpcError{-32001, "scripted failure"}));
  runTask(transport->shutdown());
}

TEST_F(StdioTransportTest, WithdrawnRequestEndsWithTheReasonAndItsReplyIsIgnored) {
  auto transport = started();
  auto waiting = transport->send(callRequest(1, "late"));
  // send has already run up to its wait, so id 1 is there to withdraw; a reply that comes later
  // finds no entry in pending_ and is dropped.
  transport->withdraw(1, MCPClientError::cancelled());
  EXPECT_EQ(runTask(std::move(waiting)).error(), MCPClientError::cancelled());
  EXPECT_EQ(textOf(runTask(transport->send(callRequest(2, "echo", {{"message", "x"}}))).value()), "Echo: x");
  runTask(transport->shutdown());
}

TEST_F(StdioTransportTest, ChildExitFailsWaitingRequestsAndLeavesNoProcess) {
  auto transport = started();
  auto first = transport->send(callRequest(1, "never"));
  auto second = transport->send(callRequest(2, "never"));
  auto exiting = transport->send(callRequest(3, "exit"));
  EXPECT_EQ(runTask(std::move(first)).error(), MCPClientError::notRunning());
  EXPECT_EQ(runTask(std::move(second)).error(), MCPClientError::notRunning());
  EXPECT_EQ(runTask(std::move(exiting)).error(), MCPClientError::notRunning());
  EXPECT_FALSE(transport->isRunning());
  EXPECT_EQ(runTask(transport->send(callRequest(4, "echo"))).error(), MCPClientError::notRunning());
  // Requests fail before the group is stopped: handleStdoutEOF calls finishAll first and then
  // starts stopGroup, which needs turns of the event loop, hence the waiting here.
  EXPECT_TRUE(testing::waitUntil([&] { return groupGone(*transport); }));
  runTask(transport->shutdown());  // nothing left to do
}

// A child that closes its output but lives on, with a grandchild: its whole group is stopped.
TEST_F(StdioTransportTest, EndOfOutputStopsTheWholeGroup) {
  auto transport = started("stdout-closed");
  ASSERT_TRUE(testing::waitUntil([&] { return !transport->isRunning(); }));
  EXPECT_EQ(runTask(transport->send(callRequest(1, "echo"))).error(), MCPClientError::notRunning());
  EXPECT_TRUE(testing::waitUntil([&] { return groupGone(*transport); }));
  runTask(transport->shutdown());
  // groupStopped_ is set at the end of stopGroup, which may be a 50 ms poll after the group has
  // gone; the shutdown above waits for that end, so the flag can be read.
  EXPECT_TRUE(transport->groupStopped());
}

TEST_F(StdioTransportTest, ShutdownOfAChildThatLeavesWhenItsInputCloses) {
  auto transport = answering();
  // Still waiting when the shutdown begins. Closing the input is enough for this child, and
  // stopGroup waits 1 s before SIGTERM, which is where the 1000 ms bound comes from.
  auto waiting = transport->send(callRequest(1, "never"));
  // No signal was needed. (Each bound here leaves out the time a busy machine kept the test
  // waiting for a processor.)
  EXPECT_LT(testing::timeLessRunDelay([&] { runTask(transport->shutdown()); }), 1000ms);
  EXPECT_TRUE(groupGone(*transport));
  // It left on its own, so its output ended first: the request failed as not running.
  EXPECT_EQ(runTask(std::move(waiting)).error().kind, Kind::notRunning);
  runTask(transport->shutdown());  // a second shutdown returns at once
}

TEST_F(StdioTransportTest, ShutdownKillsAChildDeafToSigterm) {
  auto transport = answering("deaf");
  auto waiting = transport->send(callRequest(1, "never"));
  const auto began = std::chrono::steady_clock::now();
  const auto took = testing::timeLessRunDelay([&] { runTask(transport->shutdown()); });
  // 1 s after the input closes plus 0.5 s after SIGTERM make 1.5 s, less 100 ms for timers that
  // fire early. This bound uses plain wall time, since taking off run delay could make a correct
  // stop look too short.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 1400ms);
  EXPECT_LT(took, 3000ms);
  EXPECT_TRUE(groupGone(*transport));
  // stopGroup switches the reader off before SIGTERM, so the killed child's end of output goes
  // unseen and finishAll in shutdown ends the request as cancelled.
  EXPECT_EQ(runTask(std::move(waiting)).error(), MCPClientError::cancelled());
}

TEST_F(StdioTransportTest, WriteToAGoneChildIsNotRunning) {
  auto transport = started("stdin-closed");
  // The group number is the child's pid, so this is its standard input; a write made before the
  // entry disappears could still be taken by the pipe.
  const std::string input = "/proc/" + std::to_string(transport->processGroup()) + "/fd/0";
  ASSERT_TRUE(testing::waitUntil([&] { return !std::filesystem::exists(input); }));
  // The child closed its input: the write fails (EPIPE, no SIGPIPE) and so does the request.
  EXPECT_EQ(runTask(transport->send(callRequest(1, "echo"))).error(), MCPClientError::notRunning());
  // The failed send emptied the queue, so the notification is written directly and reports
  // writeFailed, where flush turns the same broken pipe into notRunning for requests.
  EXPECT_EQ(runTask(transport->sendNotification("notifications/initialized")).error().kind, Kind::writeFailed);
  runTask(transport->shutdown());
  EXPECT_TRUE(groupGone(*transport));
}

TEST_F(StdioTransportTest, EnvironmentIsTheEntrysOrKestrosWithoutSessionSockets) {
  auto own = scripted("normal", MCPStringMap{{"ONLY", "one"}});
  ASSERT_TRUE(runTask(own->start()).ok());
  const Json seen = Json::parse(textOf(runTask(own->send(callRequest(1, "env"))).value()));
  EXPECT_EQ(seen, Json({{"ONLY", "one"}}));
  runTask(own->shutdown());

  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1/bus", 1);
  ::setenv("SSH_AUTH_SOCK", "/tmp/agent.sock", 1);
  ::setenv("KESTRO_INHERITED_PROBE", "yes", 1);
  auto inherited = started();
  const Json env = Json::parse(textOf(runTask(inherited->send(callRequest(1, "env"))).value()));
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("SSH_AUTH_SOCK");
  ::unsetenv("KESTRO_INHERITED_PROBE");
  // The probe proves that variables are inherited at all; without it an empty environment would
  // pass the next two checks.
  EXPECT_EQ(env.value("KESTRO_INHERITED_PROBE", ""), "yes");
  EXPECT_FALSE(env.contains("DBUS_SESSION_BUS_ADDRESS"));
  EXPECT_FALSE(env.contains("SSH_AUTH_SOCK"));
  runTask(inherited->shutdown());
}

// A server that never answers: the handshake times out on the client's timer, and every request
// spends its id all the same.
TEST_F(StdioTransportTest, SilentServerTimesOutAndSpendsIds) {
  auto transport = started("silent");
  // Only the client runs on this clock; the transport keeps the fixture's real scheduler, so the
  // waits in its shutdown still end by themselves.
  ManualScheduler timers;
  MCPClient client(transport, timers);
  auto handshake = client.initialize("Kestro", "0.1", MCPClient::handshakeTimeoutSeconds);
  timers.advance(MCPClient::handshakeTimeoutSeconds);
  EXPECT_EQ(runTask(std::move(handshake)).error(), MCPClientError::timeout());
  auto listing = client.listTools(60);
  timers.advance(60);
  EXPECT_EQ(runTask(std::move(listing)).error(), MCPClientError::timeout());
  // The handshake took id 1 and the listing id 2, both without a reply.
  EXPECT_EQ(client.nextID(), 3);
  EXPECT_TRUE(transport->isRunning());
  runTask(client.shutdown());
  EXPECT_TRUE(groupGone(*transport));
}

}  // namespace
}  // namespace kestro
