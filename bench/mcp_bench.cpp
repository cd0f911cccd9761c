// The MCP codec on large messages and the tool memory on a large execution result: a tools/list
// reply of a big server (~500 tools with schemas, ~1 MB), a tools/call request carrying ~1 MB of
// arguments, `observe` of a ~100 kB multi-execute result, and the command guard's refusal of a
// start line of 4,000 chained wrappers (read once, refused at its bound: well under a second).

#include <benchmark/benchmark.h>

#include <string>

#include "core/mcp/composio_tool_memory.h"
#include "core/mcp/mcp_codec.h"
#include "core/mcp/mcp_command_validator.h"

namespace {

using namespace kestro;

// ~500 tools of ~2 kB each: a description, then a schema of six documented properties, one of
// them an object of its own, one an enumeration and one an array of objects.
std::string toolsListReply() {
  const std::string prose =
      "Reads the inputs below and answers a short summary of what changed, with the identifiers of the "
      "records it touched so that a later call can refer to them again without searching. ";
  std::string tools;
  for (int i = 0; tools.size() < 1'000'000; ++i) {
    if (i > 0) tools += ',';
    const std::string n = std::to_string(i);
    auto property = [&](const char* name, const char* type) {
      return std::string("\"") + name + R"(":{"type":")" + type + R"(","description":")" + prose.substr(0, 150) +
             "\"}";
    };
    tools += R"({"name":"tool_)" + n + R"(","description":")" + prose + prose.substr(0, 120) + n +
             R"(","inputSchema":{"type":"object","properties":{)" + property("path", "string") + "," +
             property("query", "string") + "," + property("count", "integer") + "," +
             R"("mode":{"type":"string","enum":["append","replace","merge"],"description":")" + prose.substr(0, 90) +
             R"("},"options":{"type":"object","description":")" + prose.substr(0, 90) + R"(","properties":{)" +
             property("recursive", "boolean") + "," + property("depth", "number") + R"(}},)" +
             R"("tags":{"type":"array","items":{"type":"object","properties":{"k":{"type":"string"},"v":{"type":"string"}}}}},)" +
             R"("required":["path","query"],"additionalProperties":false}})";
  }
  return R"({"jsonrpc":"2.0","id":2,"result":{"tools":[)" + tools + "]}}";
}

void BM_DecodeToolsList1MB(benchmark::State& state) {
  const std::string reply = toolsListReply();
  std::size_t tools = 0;
  for (auto _ : state) {
    auto decoded = MCPCodec::decodeResponse(reply);
    tools = std::get<MCPListToolsResult>(decoded->result).tools.size();
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["tools"] = static_cast<double>(tools);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_DecodeToolsList1MB)->Unit(benchmark::kMillisecond);

MCPRequest largeCall() {
  MCPArgumentArray rows;
  std::size_t bytes = 0;
  for (int i = 0; bytes < 1'000'000; ++i) {
    std::string text = "Row " + std::to_string(i) + ": the quarterly figures \"as sent\" by the team\n" +
                       std::string(120, 'x');
    bytes += text.size() + 60;
    rows.push_back(MCPArgumentObject{{"id", std::int64_t{i}}, {"ratio", i * 0.125}, {"done", i % 2 == 0},
                                     {"text", std::move(text)}, {"tags", MCPArgumentArray{"a", "b", nullptr}}});
  }
  return MCPRequest{3, MCPToolsCallParams{"sheets_append", {{"rows", std::move(rows)}, {"sheet", "Q3"}}}};
}

void BM_EncodeRequest1MB(benchmark::State& state) {
  const MCPRequest request = largeCall();
  std::size_t size = 0;
  for (auto _ : state) {
    auto encoded = MCPCodec::encodeRequest(request);
    size = encoded->size();
    benchmark::DoNotOptimize(encoded);
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodeRequest1MB)->Unit(benchmark::kMillisecond);

// With `repeat`, every record names the same slug and link, so the scanners never reach their
// caps and walk the whole text.
std::string multiExecuteResult(bool repeat) {
  std::string text = R"({"successful":true,"data":{"results":[)";
  for (int i = 0; text.size() < 100'000; ++i) {
    const std::string n = repeat ? std::string("7") : std::to_string(i);
    text += R"({"tool_slug":"GMAIL_FETCH_EMAILS_)" + n + R"(","response":{"data":{"messages":[{"id":"18c)" + n +
            R"(","subject":"Weekly report )" + n +
            R"(","snippet":"Please see https://docs.example.com/document/d/1AbC)" + n +
            R"(/edit for the latest numbers and the meeting notes.","labelIds":["INBOX","UNREAD"]}]}}},)";
  }
  return text + "]}}";
}

void BM_ObserveMultiExecute100KB(benchmark::State& state) {
  const std::string result = multiExecuteResult(state.range(0) != 0);
  ComposioToolMemory memory;
  for (auto _ : state) {
    memory.observe("mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL", std::nullopt, result, true);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * result.size()));
}
BENCHMARK(BM_ObserveMultiExecute100KB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RefuseLongWrapperChain(benchmark::State& state) {
  std::vector<std::string> chain(4000, "/usr/bin/env");
  chain.push_back("/usr/bin/node");
  for (auto _ : state) {
    benchmark::DoNotOptimize(MCPCommandValidator::validate("/usr/bin/env", chain, "", {}));
  }
}
BENCHMARK(BM_RefuseLongWrapperChain)->Unit(benchmark::kMillisecond);

}  // namespace
