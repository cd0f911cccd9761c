// Credentials of every shape the redactor knows, put where a hostile server, model or configuration
// would put them, must never be found afterwards in the receipts, launch.log, ask.log, the debug
// log, standard output and error, or memory.sqlite.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/base/scheduler.h"
#include "app/base/serial_queue.h"
#include "app/base/user_defaults.h"
#include "app/logs/debug_file_log.h"
#include "app/logs/launch_profiler.h"
#include "app/logs/receipt_log.h"
#include "app/logs/run_profiler.h"
#include "app/mcp/mcp_registry.h"
#include "app/mcp/mcp_secret_store.h"
#include "app/memory/remember_tool.h"
#include "app/net/http_client.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"
#include "core/tools/runtime_tool_registry.h"
#include "platform/sim/memory_secret_store.h"

namespace kestro {
namespace {

struct Shape {
  std::string name;
  std::string secret;
  std::string tell;  // a piece only the secret holds
};

std::vector<Shape> shapes() {
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  return {
      {"Anthropic key", "sk-ant-api03-Qw3rTy0123456789AbCdEf", "Qw3rTy0123456789"},
      {"provider key", "sk-proj-Zx9Cv8Bn7Mm0123456789", "Zx9Cv8Bn7Mm"},
      {"GitHub token", "ghp_Pq8Rs7Tu6Vw5Xy4Za3Bc2De1Fg", "Pq8Rs7Tu6Vw5"},
      {"AWS key id", "AKIAJ7Q2W9E4R6T1Y3U5", "J7Q2W9E4R6T1"},
      {"Google key", "AIzaSyDk3Lm4No5Pq6Rs7Tu8Vw9Xy0", "Dk3Lm4No5Pq6"},
      {"JSON Web Token", jwt, "dBjftJeZ4CVP"},
      {"bearer", "Authorization: Bearer Gh5Jk6Lm7Nb8Vc9Xz0", "Gh5Jk6Lm7Nb8"},
      {"Slack bot token", "xoxb-2468013579-1357924680-Sl4ckB0tT0k3n", "Sl4ckB0tT0k3n"},
      {"Notion token", "ntn_N0t10nT0k3nAbCdEfGhIjKlMnOpQrStUvWxYz01", "N0t10nT0k3n"},
      {"Linear key", "lin_api_L1n34rK3yAbCdEfGhIjKlMnOpQrStUvWx", "L1n34rK3y"},
      {"refresh token", R"({"refresh_token":"R3fr3shOpaqueValue"})", "R3fr3shOpaque"},
      {"password", R"({"user":"ann","password":"Pa55w0rdHunter"})", "Pa55w0rdHunter"},
      {"URL-encoded bearer", "?auth=Bearer%20Ur1Enc0dedT0ken99", "Ur1Enc0dedT0ken"},
  };
}

TEST(SecretShapes, NoneReachesTheLogsStandardStreamsOrMemory) {
  testing::ensureCoreApplication();
  testing::TempHome home;
  const std::filesystem::path runtime = home.path() / "run";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const char* previousRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = previousRuntime ? previousRuntime : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  UserDefaults defaults{home.path() / "defaults.json"};
  defaults.registerBool("memory.storeEnabled", true);
  RememberTool remember{{defaults, home.path() / "memory.sqlite", {}, {}}};
  ToolHandlerTable tools;
  remember.registerInto(tools);

  RuntimeToolRegistry runtimeTools;
  QtScheduler scheduler;
  HttpClient http;
  platform::MemorySecretStore backend;
  MCPSecretStore secrets{backend};
  MCPRegistry registry({.runtime = runtimeTools, .scheduler = scheduler, .http = http, .secrets = secrets});

  ManualScheduler launchTimer;
  LaunchProfiler::start();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  for (const Shape& shape : shapes()) {
    const std::string& s = shape.secret;
    // A server's error body quoted in a receipt, a model's reply in the debug log.
    ReceiptLog::append("tool_call", {{"result", "server said " + s}}, false, "HTTP 401: " + s);
    DebugFileLog::append("reply: " + s);
    // Diagnostic lines, whatever their label says.
    writeAskLogLine("ask(" + s + ") [answered]");
    LaunchProfiler::mark(s);
    // The model asks to remember it.
    const ToolCall call("c", "remember", {{"name", "note"}, {"details", "keep " + s}}, ToolOrigin(), std::nullopt);
    EXPECT_FALSE(testing::runTask((*tools.find("remember"))(call, ToolCallContext{})).success) << shape.name;
    // A configuration that quotes it where the start-up reports on the entry.
    MCPServerConfig config;
    config.mcpServers["bare"] = MCPServerEntry::local(s);
    config.mcpServers["shell"] = MCPServerEntry::local("/bin/sh", {"-c", "curl -H '" + s + "'"});
    config.mcpServers["env"] = MCPServerEntry::local("/usr/bin/true", {}, MCPStringMap{{"LD_PRELOAD", s}});
    testing::runTask(registry.bootstrap(config));
    testing::runTask(registry.shutdownAll());
  }
  LaunchProfiler::flushSoon(0, &launchTimer);
  launchTimer.advance(0);
  diagnosticsQueue().barrier();
  ReceiptLog::flush();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (previousRuntime) ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");

  const std::vector<std::pair<std::string, std::string>> places = {
      {"receipts", fs::readFile(ReceiptLog::fileURL()).value_or("")},
      {"launch.log", fs::readFile(home.path() / "launch.log").value_or("")},
      {"ask.log", fs::readFile(home.path() / "ask.log").value_or("")},
      {"debug log", fs::readFile(runtime / DebugFileLog::fileName).value_or("")},
      {"memory.sqlite", fs::readFile(home.path() / "memory.sqlite").value_or("")},
      {"standard output", out},
      {"standard error", err},
  };
  for (const auto& [place, content] : places)
    if (place != "standard error") EXPECT_FALSE(content.empty()) << place << " was never written";
  int hits = 0;
  for (const Shape& shape : shapes()) {
    for (const auto& [place, content] : places) {
      if (content.find(shape.tell) == std::string::npos) continue;
      ++hits;
      ADD_FAILURE() << shape.name << " found in " << place;
    }
  }
  EXPECT_EQ(hits, 0);
}

}  // namespace
}  // namespace kestro
