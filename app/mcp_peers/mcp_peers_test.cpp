// Kestro's MCP client against real servers from npm, run by the system's node, and the protocol's
// conformance runner against our probe client. Everything listens on 127.0.0.1 only (the
// hold_to_loopback.cjs preload); every server started here is stopped here.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/base/scheduler.h"
#include "app/mcp/http_transport.h"
#include "app/mcp/mcp_client.h"
#include "app/mcp/mcp_registry.h"
#include "app/mcp/mcp_secret_store.h"
#include "app/net/http_client.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"
#include "core/tools/runtime_tool_registry.h"
#include "platform/child_process.h"
#include "platform/process_runner.h"
#include "platform/sim/memory_secret_store.h"

// POSIX leaves the declaration of environ to the program; the HTTP server's constructor copies the
// test's environment from it.
extern char** environ;

namespace kestro {
namespace {

namespace stdfs = std::filesystem;
using testing::runTask;
using Json = nlohmann::json;
using Result = MCPRegistry::InvokeResult;

const std::string kNode = "/usr/bin/node";

// An unset variable reads as an empty one, because building a std::string from a null pointer is
// undefined behaviour.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

stdfs::path peersDir() { return env("KESTRO_MCP_PEERS_DIR"); }
stdfs::path package(const std::string& name) { return peersDir() / "node_modules" / "@modelcontextprotocol" / name; }
std::string preload() { return env("KESTRO_SOURCE_DIR") + "/app/mcp_peers/hold_to_loopback.cjs"; }

// Why the peers cannot be used here; empty when they can.
std::string unavailableReason() {
  // This check must come first: with an empty folder the path below would be just "skip-reason",
  // looked up in the working directory.
  if (peersDir().empty()) return "KESTRO_MCP_PEERS_DIR is not set (run the test through ctest)";
  if (std::optional<std::string> reason = fs::readFile(peersDir() / "skip-reason")) return *reason;
  if (::access(kNode.c_str(), X_OK) != 0) return "node is not installed at /usr/bin/node";
  if (!stdfs::exists(package("server-everything") / "dist" / "index.js")) return "the npm peers are not installed";
  return {};
}

// A macro, not a function, because GTEST_SKIP returns from the function it stands in. Used in
// SetUp it keeps the test body from running, so a machine without the peers reports a skip, not a
// failure.
#define KESTRO_REQUIRE_PEERS()                                                  \
  do {                                                                          \
    const std::string reason = unavailableReason();                             \
    if (!reason.empty()) GTEST_SKIP() << "MCP peers unavailable: " << reason;   \
  } while (false)

class MCPPeersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
  void SetUp() override { KESTRO_REQUIRE_PEERS(); }

  MCPRegistry makeRegistry() {
    return MCPRegistry({.runtime = runtime, .scheduler = scheduler, .http = http, .secrets = secrets});
  }

  QtScheduler scheduler;
  HttpClient http;
  platform::MemorySecretStore backend;
  // Built from backend, so backend must be declared before it; the registries and clients are
  // locals of the tests and are gone before these members.
  MCPSecretStore secrets{backend};
  RuntimeToolRegistry runtime;
};

TEST_F(MCPPeersTest, EverythingServerOverStdioThroughTheRegistry) {
  MCPServerConfig config;
  config.mcpServers["everything"] =
      MCPServerEntry::local(kNode, {(package("server-everything") / "dist" / "index.js").string(), "stdio"});
  MCPRegistry registry = makeRegistry();
  runTask(registry.bootstrap(config), std::chrono::seconds(90));
  const std::optional<MCPRegistry::ServerStatus> status = registry.status("everything");
  ASSERT_TRUE(status);
  ASSERT_EQ(status->kind, MCPRegistry::ServerStatus::Kind::connected) << status->reason;
  EXPECT_GE(status->toolCount, 10);
  std::cout << "server-everything over stdio: connected(toolCount: " << status->toolCount << ")" << std::endl;

  // The call's name joins server and tool, so "echo" becomes "mcp__everything__echo", while the
  // origin carries the two plain names separately.
  const auto call = [](const std::string& tool, std::map<std::string, std::string> arguments) {
    return ToolCall("c", "mcp__everything__" + tool, std::move(arguments), ToolOrigin::mcp("everything", tool),
                    std::nullopt);
  };
  EXPECT_EQ(runTask(registry.invoke(call("echo", {{"message", "hi"}}))), Result(std::string("Echo: hi")));
  // The model's text arguments reach the server as the numbers its schema asks for.
  EXPECT_EQ(runTask(registry.invoke(call("get-sum", {{"a", "2"}, {"b", "40"}}))),
            Result(std::string("The sum of 2 and 40 is 42.")));
  runTask(registry.shutdownAll(), std::chrono::seconds(10));
  EXPECT_TRUE(runtime.snapshot().empty());
}

TEST_F(MCPPeersTest, FilesystemServerStaysInsideItsFolder) {
  const testing::TempHome home;
  const testing::TempFolder served;  // outside Kestro's own folders, which no server is given
  // Links are resolved first, so the folder handed to the server and the paths in the calls below
  // are the same real path even when the temporary folder lies behind a link.
  const stdfs::path folder = stdfs::canonical(served.path());
  MCPServerConfig config;
  config.mcpServers["files"] =
      MCPServerEntry::local(kNode, {(package("server-filesystem") / "dist" / "index.js").string(), folder.string()});
  MCPRegistry registry = makeRegistry();
  runTask(registry.bootstrap(config), std::chrono::seconds(90));
  ASSERT_EQ(registry.status("files")->kind, MCPRegistry::ServerStatus::Kind::connected) << registry.status("files")->reason;

  const std::string note = (folder / "note.txt").string();
  const auto call = [](const std::string& tool, std::string raw) {
    // Here the argument map stays empty and the arguments travel as raw JSON text in the last
    // parameter, unlike the text map of the test above.
    return ToolCall("c", "mcp__files__" + tool, {}, ToolOrigin::mcp("files", tool), std::move(raw));
  };
  const Result written =
      runTask(registry.invoke(call("write_file", Json{{"path", note}, {"content", "hello from kestro"}}.dump())));
  ASSERT_TRUE(std::holds_alternative<std::string>(written)) << std::get<MCPInvokeError>(written).text;
  // Read from disk, past the server, so a reply that only claims success is not enough.
  EXPECT_EQ(fs::readFile(note), "hello from kestro");
  EXPECT_EQ(runTask(registry.invoke(call("read_text_file", Json{{"path", note}}.dump()))),
            Result(std::string("hello from kestro")));

  const Result outside = runTask(registry.invoke(call("read_text_file", Json{{"path", "/etc/hostname"}}.dump())));
  ASSERT_TRUE(std::holds_alternative<MCPInvokeError>(outside));
  EXPECT_EQ(std::get<MCPInvokeError>(outside).kind, MCPInvokeError::Kind::other);
  EXPECT_NE(std::get<MCPInvokeError>(outside).text.find("Access denied"), std::string::npos)
      << std::get<MCPInvokeError>(outside).text;
  runTask(registry.shutdownAll(), std::chrono::seconds(10));
}

// server-everything's streamable-HTTP transport, started by the test on 127.0.0.1 with a free port.
class EverythingOverHTTP {
 public:
  // A constructor cannot return an error, so failures go into failure_, which the test must find
  // empty before it uses url(). On success the port has been read and the child goes on running.
  EverythingOverHTTP() {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      const auto equals = text.find('=');
      // Splits at the first equals sign, so a value may hold more of them: "A=b=c" gives the name
      // A and the value "b=c".
      if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Port 0 lets the system choose a free one, so parallel runs do not collide; the number has to
    // be read from the output below.
    environment["PORT"] = "0";
    auto started = platform::ChildProcess::start(
        {kNode, {"--require", preload(), (package("server-everything") / "dist" / "index.js").string(), "streamableHttp"},
         environment});
    if (auto* error = std::get_if<std::string>(&started)) {
      failure_ = *error;
      return;
    }
    child_ = std::move(std::get<std::unique_ptr<platform::ChildProcess>>(started));
    // Wait for the preload's line with the port, reading the server's output as it comes.
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd readable{child_->stdoutFd(), POLLIN, 0};
      // Zero is a second without output and a negative result an error such as an interrupted
      // wait; both go back to the loop's condition, so a silent server cannot hold the loop far
      // past its 30 s deadline.
      if (::poll(&readable, 1, 1000) <= 0) continue;
      char buffer[4096];
      const auto read = child_->read(buffer, sizeof buffer);
      if (read.kind == platform::ChildProcess::ReadResult::Kind::endOfOutput) break;
      if (read.kind != platform::ChildProcess::ReadResult::Kind::data) continue;
      output.append(buffer, read.size);
      // The text may arrive in pieces, so the number is taken only once its line is complete:
      // "KESTRO_LISTENING 41" followed by "234" and a line break would otherwise give port 41 and
      // not 41234.
      if (const auto at = output.find("KESTRO_LISTENING "); at != std::string::npos && output.find('\n', at) != std::string::npos) {
        // 17 is the length of the marker with its space; std::stoi stops at the first character
        // that is not a digit.
        port_ = std::stoi(output.substr(at + 17));
      }
    }
    if (port_ == 0) failure_ = "the server did not say which port it listens on: " + output;
  }
  // Asks with closed input and SIGTERM, then gives the group up to 5 s, serving events in between.
  // What is left after that is killed when child_ is destroyed. Does nothing when the child never
  // started.
  ~EverythingOverHTTP() {
    if (!child_) return;
    child_->closeStdin();
    child_->signalGroup(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (child_->groupAlive() && std::chrono::steady_clock::now() < deadline) {
      testing::processEventsFor(std::chrono::milliseconds(20));
    }
  }
  const std::string& failure() const { return failure_; }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/mcp").arg(port_)); }

 private:
  std::unique_ptr<platform::ChildProcess> child_;
  int port_ = 0;
  std::string failure_;
};

TEST_F(MCPPeersTest, EverythingServerOverStreamableHTTPNeedsItsSessionId) {
  // Declared before the transports and clients, so it is destroyed after them and they do not
  // outlive their server.
  EverythingOverHTTP server;
  ASSERT_EQ(server.failure(), "");
  auto transport = std::make_shared<HTTPTransport>(server.url(), MCPStringMap{}, http);
  MCPClient client(transport, scheduler);
  ASSERT_TRUE(runTask(client.start()).ok());
  const MCPOutcome<MCPInitializeResult> initialized = runTask(client.initialize("Kestro", "0.1", 30));
  ASSERT_TRUE(initialized.ok()) << initialized.error().diagnostic();
  // The handshake's answer carries the session id and the transport keeps it for later requests,
  // which is why the listing below succeeds.
  ASSERT_TRUE(transport->sessionID());
  const MCPOutcome<std::vector<MCPToolDescriptor>> tools = runTask(client.listTools(30));
  ASSERT_TRUE(tools.ok()) << tools.error().diagnostic();
  EXPECT_GE(tools.value().size(), 10u);
  const MCPOutcome<MCPCallToolResult> echoed = runTask(client.callTool("echo", {{"message", "over http"}}, 30));
  ASSERT_TRUE(echoed.ok()) << echoed.error().diagnostic();
  EXPECT_EQ(echoed.value().content.at(0).value, "Echo: over http");

  // The same request without the session id the server handed out is refused.
  auto stranger = std::make_shared<HTTPTransport>(server.url(), MCPStringMap{}, http);
  MCPClient strangerClient(stranger, scheduler);
  ASSERT_TRUE(runTask(strangerClient.start()).ok());
  const MCPOutcome<std::vector<MCPToolDescriptor>> refused = runTask(strangerClient.listTools(30));
  ASSERT_FALSE(refused.ok());
  std::cout << "tools/list without Mcp-Session-Id: " << refused.error().diagnostic() << std::endl;
  auto stale = std::make_shared<HTTPTransport>(server.url(), MCPStringMap{{"Mcp-Session-Id", "not-a-session"}}, http);
  ASSERT_TRUE(runTask(stale->start()).ok());
  // Sent on the transport itself, without a client, so the raw error can be compared; a made-up
  // session id is answered with HTTP 400.
  EXPECT_EQ(runTask(stale->send(MCPRequest{1, MCPToolsListParams{}})).error(),
            MCPClientError::unexpectedResponse("HTTP 400"));
  runTask(client.shutdown());
}

// The conformance runner's client scenarios against our probe. The probe speaks protocol version
// "2024-11-05", which the runner's initialize check does not list; that one check is expected to
// fail and is recorded, everything else must pass.
TEST_F(MCPPeersTest, ConformanceClientScenarios) {
  const std::string probe = env("KESTRO_MCP_PROBE");
  ASSERT_FALSE(probe.empty());
  const testing::TempHome home;
  for (const std::string scenario : {"initialize", "tools_call"}) {
    const stdfs::path out = home.path() / scenario;
    platform::ProcessRequest request;
    request.program = QString::fromStdString(kNode);
    request.arguments = {"--require", QString::fromStdString(preload()),
                         QString::fromStdString((package("conformance") / "dist" / "index.js").string()), "client",
                         "--command", QString::fromStdString(probe), "--scenario", QString::fromStdString(scenario),
                         "-o", QString::fromStdString(out.string())};
    // Shorter than the 150 s given to runTask, so a runner that hangs meets its own limit first
    // and the result can still come back.
    request.timeout = std::chrono::seconds(120);
    const platform::ProcessResult result = runTask(platform::runProcess(request), std::chrono::seconds(150));
    std::string checksFile;
    // The file is searched for by name at any depth, so the test does not depend on how the runner
    // lays out its folder.
    for (const auto& item : stdfs::recursive_directory_iterator(out)) {
      if (item.path().filename() == "checks.json") checksFile = item.path().string();
    }
    ASSERT_FALSE(checksFile.empty()) << result.standardOutput.toStdString() << result.standardError.toStdString();
    const Json checks = Json::parse(*fs::readFile(checksFile));
    std::cout << "conformance " << scenario << ":";
    int judged = 0;
    for (const Json& check : checks) {
      const std::string id = check.value("id", "");
      const std::string status = check.value("status", "");
      // INFO entries are no verdicts and are left out of the count, so a list of nothing else
      // fails the check on judged below.
      if (status == "INFO") continue;
      ++judged;
      std::cout << " " << id << "=" << status;
      if (status == "SUCCESS") continue;
      const std::string message = check.value("errorMessage", "");
      std::cout << " (" << message << ")";
      // Both the id and the exact message must match, so any other failure of the same check, or a
      // change of either version in the message, still fails the test.
      const bool newerProtocol = id == "mcp-client-initialization" &&
                                 message == "Version mismatch: expected 2025-11-25, got 2024-11-05";
      EXPECT_TRUE(newerProtocol) << scenario << ": " << id << " " << status << " " << message;
    }
    std::cout << std::endl;
    EXPECT_GT(judged, 0) << scenario << ": the runner judged nothing";
  }
}

}  // namespace
}  // namespace kestro
