// The language-model service's hot paths: reading a reply's event stream (it must run far
// faster than any network delivers it) and building a request body for a long conversation
// with the whole tool catalog on every model step.

#include "core/json/json.h"
#include "core/llm/anthropic_messages_request.h"
#include "core/llm/anthropic_stream_assembler.h"
#include "core/llm/managed_chat_reply.h"
#include "core/llm/managed_chat_request.h"
#include "core/tools/tool_catalog.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <random>

namespace {

using namespace kestro;
using Json = nlohmann::json;

// A fragment of model text as the API streams it: a few words, now and then an accented word,
// an emoji, a quotation or a line break, so the escapes a real reply carries are all there.
std::string fragment(std::mt19937& random) {
  static const char* words[] = {"the",   "model", "streams", "text",     "in",     "small",  "pieces", "while",
                                "it",    "thinks", "caf\u00e9", "na\u00efve", "\U0001F600", "\"quoted\"", "line\nbreak",
                                "tab\t", "and",   "so",      "on",       "Kestro", "answers"};
  std::uniform_int_distribution<int> count(1, 6);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(words)) - 1);
  std::string out;
  for (int i = count(random); i > 0; --i) {
    out += words[pick(random)];
    out += ' ';
  }
  return out;
}

// About 5 MB of a recorded-shape stream: message start, long text blocks of deltas with pings
// between, a tool call whose JSON arrives in pieces, message delta and stop.
const std::string& anthropicStream() {
  static const std::string stream = [] {
    std::mt19937 random(7);
    std::string out =
        "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\",\"type\":\"message\","
        "\"role\":\"assistant\",\"usage\":{\"input_tokens\":2048,\"cache_read_input_tokens\":12000,"
        "\"cache_creation_input_tokens\":0,\"output_tokens\":1}}}\n\n";
    int index = 0;
    while (out.size() < 5'000'000) {
      out += "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":" + std::to_string(index) +
             ",\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
      for (int i = 0; i < 400; ++i) {
        out += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":" + std::to_string(index) +
               ",\"delta\":{\"type\":\"text_delta\",\"text\":" + Json(fragment(random)).dump() + "}}\n\n";
        if (i % 100 == 99) out += "event: ping\ndata: {\"type\": \"ping\"}\n\n";
      }
      out += "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":" + std::to_string(index) +
             "}\n\n";
      ++index;
    }
    out += "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":" + std::to_string(index) +
           ",\"content_block\":{\"type\":\"tool_use\",\"id\":\"toolu_1\",\"name\":\"open_app\",\"input\":{}}}\n\n";
    for (const char* piece : {"{\\\"ap", "p\\\": \\\"No", "tes\\\"}"})
      out += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":" + std::to_string(index) +
             ",\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"" + piece + "\"}}\n\n";
    out += "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\"},"
           "\"usage\":{\"output_tokens\":90000}}\n\nevent: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
    return out;
  }();
  return stream;
}

// The managed service's stream of the same text.
const std::string& managedStream() {
  static const std::string stream = [] {
    std::mt19937 random(7);
    std::string out;
    while (out.size() < 5'000'000) out += "event: delta\ndata: " + Json({{"text", fragment(random)}}).dump() + "\n\n";
    out += "event: complete\ndata: {\"reply\":{\"text\":\"done\"}}\n\n";
    return out;
  }();
  return stream;
}

// Fed in 16 KiB pieces, as a TLS socket hands them over; the callback only counts, as the
// display's buffer would take each fragment.
void BM_AnthropicStreamParsing(benchmark::State& state) {
  const std::string& stream = anthropicStream();
  std::size_t received = 0;
  TextDeltaCallback onDelta = [&](std::string_view text) { received += text.size(); };
  for (auto _ : state) {
    AnthropicSSEReader reader;
    for (std::size_t at = 0; at < stream.size(); at += 16384) reader.feed(std::string_view(stream).substr(at, 16384), onDelta);
    LLMResult<Json> reply = reader.finish(onDelta);
    if (!reply) state.SkipWithError("the stream did not parse");
    benchmark::DoNotOptimize(reply);
  }
  benchmark::DoNotOptimize(received);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_AnthropicStreamParsing)->Unit(benchmark::kMillisecond);

void BM_ManagedStreamParsing(benchmark::State& state) {
  const std::string& stream = managedStream();
  std::size_t received = 0;
  TextDeltaCallback onDelta = [&](std::string_view text) { received += text.size(); };
  for (auto _ : state) {
    ManagedSSEReader reader;
    for (std::size_t at = 0; at < stream.size(); at += 16384) reader.feed(std::string_view(stream).substr(at, 16384), onDelta);
    LLMResult<LLMReply> reply = reader.finish(onDelta);
    if (!reply) state.SkipWithError("the stream did not parse");
    benchmark::DoNotOptimize(reply);
  }
  benchmark::DoNotOptimize(received);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_ManagedStreamParsing)->Unit(benchmark::kMillisecond);

std::vector<ChatTurn> history24() {
  std::vector<ChatTurn> turns;
  for (int i = 0; i < 24; ++i) {
    std::string text = i % 2 ? "(screen_snapshot returned)\n" : "Please find the invoice from last week and ";
    while (text.size() < 600) text += "a row of context with caf\u00e9 and \"quotes\" ";
    turns.push_back({i % 2 ? ChatTurn::Role::assistant : ChatTurn::Role::user, std::move(text)});
  }
  return turns;
}

const std::string& systemText() {
  static const std::string text = std::string(4000, 's') + " memory block and installed shortcuts";
  return text;
}

void BM_AnthropicRequestBody24TurnsFullCatalog(benchmark::State& state) {
  AnthropicMessagesParams params;
  params.model = "claude-sonnet-5";
  params.system = systemText();
  params.volatileSystem = "[Current time: 2026-12-13 09:00 EST]";
  params.history = history24();
  params.user = "and send it to Maya";
  params.maxTokens = 8000;
  params.tools = ToolCatalog::all();
  params.effort = "low";
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string body = json::canonical(AnthropicMessagesRequest::body(params));
    bytes = body.size();
    benchmark::DoNotOptimize(body);
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AnthropicRequestBody24TurnsFullCatalog)->Unit(benchmark::kMicrosecond);

void BM_ManagedRequestBody24TurnsFullCatalog(benchmark::State& state) {
  ManagedChatParams params;
  params.userMessage = "and send it to Maya";
  params.turnContext = "[Current time: 2026-12-13 09:00 EST] [Frontmost app: Mail]";
  params.history = history24();
  params.tools = ToolCatalog::all();
  params.cacheableContext = systemText();
  params.maxOutputTokens = 8000;
  params.modelRung = "sonnet";
  params.stream = true;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string body = json::canonical(*ManagedChatRequest::body(params));
    bytes = body.size();
    benchmark::DoNotOptimize(body);
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ManagedRequestBody24TurnsFullCatalog)->Unit(benchmark::kMicrosecond);

// The managed request's character-safe clamp on a 32,000-unit text it must cut.
void BM_ManagedClamp(benchmark::State& state) {
  std::string text;
  while (text.size() < 40000) text += "caf\u00e9 \U0001F468\u200D\U0001F469\u200D\U0001F467 words ";
  for (auto _ : state) benchmark::DoNotOptimize(ManagedRequestLimits::clamp(text, ManagedRequestLimits::message));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ManagedClamp)->Unit(benchmark::kMicrosecond);

}  // namespace
