// The session's own time per turn, the network left out:
// - from a typed ask to the own-key request body being ready, with a full history (24 turns),
//   the built-in catalog plus 64 MCP tools and 200 skills to match against;
// - a reply of 4 KB streamed in 80 events, each flushed to the caption on its own (the worst
//   case: every event lands after the previous flush ran), to the last caption update.
// Together they should stay under 5 ms.
// - one tool call of a reply through the session's own pipeline: resolved, described, gated,
//   run by an executor that answers at once with a 100 kB result, receipted (in memory) and
//   routed into the history (clipped to 12,000 characters); under 1 ms. No tool runs and the
//   session writes no file on the measured thread (the transcript line, cut to 4,000
//   characters, goes to the log's own queue in the scratch folder).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/offscreen_application.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/llm/llm_call_control.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/logs/run_profiler.h"
#include "app/logs/transcript_log.h"
#include "app/tools/action_history.h"
#include "core/intents/turn_routing_context.h"
#include "core/json/json.h"
#include "core/llm/anthropic_messages_request.h"
#include "core/llm/chat_system_prompt.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/tools/runtime_tool_registry.h"
#include "platform/sim/memory_secret_store.h"

namespace kestro {
// Reaches the session's private entry of the tool pipeline (the reply handler's hand-over).
struct SessionModelTestAccess {
  static void routeReplyCalls(SessionModel& session, const std::string& ask, const std::vector<ToolCall>& calls) {
    session.currentLoopUserText_ = ask;
    session.beginToolCallBatch(calls);
  }
};
}  // namespace kestro

namespace {

using namespace kestro;
using Clock = std::chrono::steady_clock;

void ensureApplication() { bench::ensureOffscreenApplication(); }

// Every file goes to a throw-away support folder, never the user's.
struct ScratchHome {
  ScratchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-session-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) folder = pattern;
    setenv("KESTRO_HOME", folder.c_str(), 1);
  }
  ~ScratchHome() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  const std::filesystem::path& path() const { return folder; }
  std::filesystem::path folder;
};

void processEventsUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

std::vector<Skill> manySkills(int count) {
  std::vector<Skill> skills;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    skills.push_back(Skill{"skill-" + n, "Skill " + n, {"topic" + n, "task " + n, "area" + n + " work"}, {}, {},
                           std::string(1500, 'x')});
  }
  return skills;
}

std::vector<ToolDefinition> mcpTools(int count) {
  std::vector<ToolDefinition> tools;
  for (int i = 0; i < count; ++i) {
    ToolDefinition tool;
    const std::string server = "server" + std::to_string(i % 8);
    const std::string name = "tool_" + std::to_string(i);
    tool.name = "mcp__" + server + "__" + name;
    tool.description = "Does thing number " + std::to_string(i) + " on the user's connected service.";
    tool.parameters = {{"query", "What to look for.", ToolParameter::Kind::string, true},
                       {"limit", "How many results.", ToolParameter::Kind::string, false}};
    tool.origin = ToolOrigin::mcp(server, name);
    tools.push_back(tool);
  }
  return tools;
}

// One session over in-memory services. Its model entry builds the own-key request body (what
// the transport would send) and then ends the step as a cancelled call, which the session drops.
struct Bench {
  // `adjust` fills in what one benchmark adds to the services (a tool executor, say).
  explicit Bench(const std::function<void(SessionServices&)>& adjust = {}) {
    settings.setDailyBudgetUSD(0);
    settings.setVoiceEnabled(false);
    registry.registerTools(mcpTools(64));
    SessionServices services{settings, scheduler, clock, [this](LLMRequest request, LLMCallOptions options) {
                               return step(std::move(request), std::move(options));
                             }};
    services.spend = &spend;
    services.transcriptLog = &transcript;
    services.askProfiler = &profiler;
    services.receipts = [this](std::string_view, const std::map<std::string, std::string>&, bool,
                               std::optional<std::string>) { ++receipts; };
    services.actions = &actions;
    services.turnRouting = &routing;
    services.toolRegistry = &registry;
    services.composio = &composio;
    services.skills = [this] { return skills; };
    services.memoryInjectionEnabled = [] { return true; };
    services.memoryBlock = [](std::string) { return std::string("<memory>\n- Works at Acme\n</memory>"); };
    services.listShortcuts = []() -> QCoro::Task<ShortcutsList> {
      co_return ShortcutsList{{"Morning Brief", "Log Water"}, true, std::nullopt};
    };
    if (adjust) adjust(services);
    session = std::make_unique<SessionModel>(std::move(services), nullptr);
    processEventsUntil([this] { return !session->availableShortcuts().empty(); });
    session->beginSession(SessionStartSource::menu);
    for (int i = 0; i < 12; ++i)
      session->appendHistory("earlier question number " + std::to_string(i) + " about the quarterly plan",
                             std::string(400, 'a'));
    session->waitForTranscriptWrites();
  }

  QCoro::Task<LLMResult<LLMReply>> step(LLMRequest request, LLMCallOptions) {
    AnthropicMessagesParams params;
    params.model = request.modelOverride.value_or("claude-haiku-4-5");
    params.system = ChatSystemPrompt::compose(settings.answerStyle(), request.cacheableContext);
    params.volatileSystem = request.volatileContext;
    params.history = request.history;
    params.user = request.turnContext + "\n\n" + request.userMessage;
    params.maxTokens = request.maxOutputTokens;
    params.tools = request.tools;
    params.toolChoice = request.toolChoice;
    params.effort = request.effort;
    body = json::canonical(AnthropicMessagesRequest::body(params));
    bodyReadyAt = Clock::now();
    onDelta = request.onTextDelta;
    // The step ends as a cancelled call, which the session drops without a trace; the step
    // stays the running one, so the streaming benchmark's deltas still reach the caption.
    co_return LLMCallControl::cancelledError();
  }

  bool app = (ensureApplication(), true);
  ScratchHome home;
  UserDefaults defaults{home.path() / "defaults.json"};
  platform::MemorySecretStore secrets;
  KeychainStore keychain{secrets};
  ManualClock clock;
  ManualScheduler scheduler{clock};
  AppSettings settings{defaults, keychain, clock};
  SpendLedgerStore spend{home.path() / "spend-ledger.json", clock};
  TranscriptLog transcript{home.path() / "transcript.jsonl", clock};
  RunProfiler profiler{"ask", clock, [](std::string) {}};
  ActionHistory actions;
  TurnRoutingContext routing;
  RuntimeToolRegistry registry;
  ComposioToolMemory composio{[this] { return clock.now(); }, "UTC"};
  std::vector<Skill> skills = manySkills(200);
  std::unique_ptr<SessionModel> session;
  std::string body;
  std::optional<Clock::time_point> bodyReadyAt;
  TextDeltaCallback onDelta;
  int receipts = 0;
};

const std::string kAsk = "find the quarterly report in my files and email it to Dana before the topic77 meeting";

void BM_TypedAskToRequestBody(benchmark::State& state) {
  Bench bench;
  std::size_t bodyBytes = 0;
  for (auto _ : state) {
    bench.bodyReadyAt.reset();
    const Clock::time_point start = Clock::now();
    bench.session->submitTypedText(kAsk);
    processEventsUntil([&] { return bench.bodyReadyAt.has_value(); });
    state.SetIterationTime(std::chrono::duration<double>(*bench.bodyReadyAt - start).count());
    bodyBytes = bench.body.size();
    QCoreApplication::processEvents();  // let the cancelled step end
  }
  state.counters["body_bytes"] = static_cast<double>(bodyBytes);
}
BENCHMARK(BM_TypedAskToRequestBody)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_StreamedReplyToLastCaption(benchmark::State& state) {
  Bench bench;
  std::vector<std::string> events;
  std::string whole;
  for (int i = 0; i < 80; ++i) {
    std::string piece = "word" + std::to_string(i) + " and some more text that runs on for a while. ";
    piece.resize(51, ' ');
    events.push_back(piece);
    whole += piece;
  }
  for (auto _ : state) {
    // A fresh step whose deltas still reach the caption: the session waits on this call.
    state.PauseTiming();
    bench.bodyReadyAt.reset();
    bench.session->submitTypedText(kAsk);
    processEventsUntil([&] { return bench.bodyReadyAt.has_value(); });
    TextDeltaCallback onDelta = bench.onDelta;
    state.ResumeTiming();
    for (const std::string& event : events) {
      onDelta(event);
      bench.scheduler.runDue();
    }
    if (bench.session->lastAssistantText().size() != whole.size()) state.SkipWithError("caption incomplete");
  }
  state.counters["reply_bytes"] = static_cast<double>(whole.size());
}
BENCHMARK(BM_StreamedReplyToLastCaption)->Unit(benchmark::kMicrosecond);

QCoro::Task<ToolExecutionResult> answeredAtOnce(ToolCall call, const std::string* message) {
  co_return ToolExecutionResult::succeeded(std::move(call), *message);
}

void BM_ToolCallThroughTheSession(benchmark::State& state) {
  const std::string result = std::string(100 * 1024, 'r');
  Bench bench([&result](SessionServices& services) {
    services.executeTool = [&result](ToolCall call, CancellationToken) { return answeredAtOnce(std::move(call), &result); };
    services.desktop.frontmostApp = [] { return std::optional<std::string>("Finder"); };
    services.desktop.homeFolder = "/home/bench";
  });
  bench.settings.setMcpStepCap(1);  // the result ends the loop: no next model step is measured
  SessionModel* session = bench.session.get();

  const ToolCall call("tu1", "screen_snapshot", {{"app", "Finder"}}, ToolOrigin::builtin(), std::string(R"({"app":"Finder"})"));
  std::size_t stored = 0;
  for (auto _ : state) {
    SessionModelTestAccess::routeReplyCalls(*session, "what's on my screen", {call});
    stored = session->chatHistory().back().text.size();
  }
  session->waitForTranscriptWrites();
  state.counters["history_bytes"] = static_cast<double>(stored);
  state.counters["receipts"] = static_cast<double>(bench.receipts);
}
BENCHMARK(BM_ToolCallThroughTheSession)->Unit(benchmark::kMicrosecond);

}  // namespace
