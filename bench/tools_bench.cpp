// Costs on the path of every agent step: clipping a huge tool result, declaring the built-in
// catalog plus a large MCP tool set, and the execution gate's verdict for one call.

#include "core/tools/tool_catalog.h"
#include "core/tools/tool_execution_gate.h"
#include "core/tools/tool_output_budget.h"
#include "core/tools/tool_schema_json.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

using namespace kestro;

// One unit repeated to about 10 MB.
std::string tenMegabytesOf(const std::string& unit) {
  std::string out;
  out.reserve(10'000'000 + unit.size());
  while (out.size() < 10'000'000) out += unit;
  return out;
}

// Clips a 10 MB result to the agent history's budget.
void clipTenMegabytes(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ToolOutputBudget::clip(text, ToolOutputBudget::agentHistoryLimit));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Text mixing ASCII, accented letters and emoji: the hardest case, a change of character kind
// every few bytes.
void BM_ClipTenMegabytes(benchmark::State& state) {
  static const std::string text = tenMegabytesOf(
      "row 42: caf\u00e9 na\u00efve r\u00e9sum\u00e9 \U0001F600 \U0001F468\u200D\U0001F469\u200D\U0001F467 lorem ipsum "
      "dolor sit amet\n");
  clipTenMegabytes(state, text);
}
BENCHMARK(BM_ClipTenMegabytes)->Unit(benchmark::kMillisecond);

// The usual shape of a huge result: JSON records of mostly ASCII text with the odd accented
// letter, as a search, a file listing or a page's text comes back.
void BM_ClipTenMegabytesJson(benchmark::State& state) {
  static const std::string text = tenMegabytesOf(
      "{\"title\": \"Caf\u00e9 opening hours and menu\", \"url\": \"https://example.com/cafe/42\", "
      "\"snippet\": \"Open daily from 8 am; na\u00efve pricing, fresh bread and coffee.\"},\n");
  clipTenMegabytes(state, text);
}
BENCHMARK(BM_ClipTenMegabytesJson)->Unit(benchmark::kMillisecond);

std::vector<ToolDefinition> catalogPlusMcpTools(int count) {
  std::vector<ToolDefinition> tools = ToolCatalog::all();
  for (int i = 0; i < count; ++i) {
    const std::string server = "server" + std::to_string(i % 6);
    const std::string original = "tool_" + std::to_string(i);
    nlohmann::json schema = {
        {"type", "object"},
        {"properties",
         {{"query", {{"type", "string"}, {"description", "What to look for in item " + std::to_string(i)}}},
          {"limit", {{"type", "integer"}, {"minimum", 1}, {"maximum", 100}}},
          {"filters", {{"type", "array"}, {"items", {{"type", "string"}}}}},
          {"options", {{"type", "object"}, {"properties", {{"verbose", {{"type", "boolean"}}}}}}}}},
        {"required", {"query"}}};
    tools.push_back({"mcp__" + server + "__" + original, "An MCP tool that does thing number " + std::to_string(i) + ".",
                     {}, ToolRiskClass::medium, ToolOrigin::mcp(server, original), schema.dump()});
  }
  return tools;
}

void BM_AnthropicBodyCatalogPlus300Mcp(benchmark::State& state) {
  const auto tools = catalogPlusMcpTools(300);
  benchmark::DoNotOptimize(ToolSchemaJSON::anthropicBody(tools));  // warm the schema cache
  for (auto _ : state) benchmark::DoNotOptimize(ToolSchemaJSON::anthropicBody(tools));
  state.counters["tools"] = static_cast<double>(tools.size());
}
BENCHMARK(BM_AnthropicBodyCatalogPlus300Mcp)->Unit(benchmark::kMicrosecond);

struct GateCase {
  ToolCall call;
  ToolDefinition def;
  ToolGateContext context;
};

std::vector<GateCase> gateCases() {
  std::vector<GateCase> cases;
  ToolGateContext base;
  base.eager = true;
  base.availableShortcuts = {"Morning Routine", "Focus", "Log Water"};
  base.integrationServerIDs = {"composio"};

  auto press = base;
  press.screenActAuthorized = true;
  press.screenTargetLabel = "Confirm and pay now";
  cases.push_back({ToolCall("1", "screen_act", {{"snapshot_id", "s1"}, {"index", "4"}}, ToolOrigin::builtin(), {}),
                   ToolCatalog::screenAct(), press});
  cases.push_back({ToolCall("2", "run_app_action", {{"app", "Music"}, {"action", "next_track"}}, ToolOrigin::builtin(), {}),
                   ToolCatalog::runAppAction(), base});
  cases.push_back({ToolCall("3", "run_shortcut", {{"name", "Focus"}}, ToolOrigin::builtin(), {}),
                   ToolCatalog::runShortcut(), base});
  cases.push_back({ToolCall("4", "create_document",
                            {{"format", "xlsx"}, {"content", "# Budget\nimport openpyxl\nwb = openpyxl.Workbook()"}},
                            ToolOrigin::builtin(), {}),
                   ToolCatalog::createDocument(), base});
  ToolDefinition multi{"mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL", "", {}, ToolRiskClass::medium,
                       ToolOrigin::mcp("composio", "COMPOSIO_MULTI_EXECUTE_TOOL"), std::nullopt};
  cases.push_back({ToolCall("5", multi.name, {},  multi.origin,
                            R"({"tools":[{"tool_slug":"GMAIL_FETCH_EMAILS"},{"tool_slug":"GOOGLECALENDAR_CREATE_EVENT"}]})"),
                   multi, base});
  cases.push_back({ToolCall("6", "web_search", {{"query", "weather"}}, ToolOrigin::builtin(), {}),
                   ToolCatalog::webSearch(), base});
  return cases;
}

void BM_GateDecide(benchmark::State& state) {
  const auto cases = gateCases();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& c = cases[i++ % cases.size()];
    benchmark::DoNotOptimize(ToolExecutionGate::decide(c.call, c.def, c.context));
  }
}
BENCHMARK(BM_GateDecide);

}  // namespace
