// Cutting an MCP server's standard output into messages: one 15 MiB reply (a large file read by a
// filesystem server) arriving in 64 KiB pipe chunks, and 10 MB of short replies. Target: at
// least 500 MB/s, so that reading output never holds up the main thread.

#include "core/mcp/mcp_codec.h"
#include "core/mcp/mcp_line_cutter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::vector<std::string> chunksOf(const std::string& stream) {
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < stream.size(); at += kChunk) chunks.push_back(stream.substr(at, kChunk));
  return chunks;
}

void cutAll(benchmark::State& state, const std::vector<std::string>& chunks, std::size_t bytes) {
  for (auto _ : state) {
    kestro::MCPLineCutter cutter;
    std::size_t lines = 0;
    std::size_t lineBytes = 0;
    for (const std::string& chunk : chunks) {
      cutter.append(chunk, [&](std::string_view line) {
        ++lines;
        lineBytes += line.size();
      });
    }
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(lineBytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_OneLongReplyIn64KiBChunks(benchmark::State& state) {
  std::string reply = R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":")";
  reply.append(15u * 1024u * 1024u - reply.size() - 8, 'a');
  reply += R"("}]}})";
  reply += '\n';
  cutAll(state, chunksOf(reply), reply.size());
}
BENCHMARK(BM_OneLongReplyIn64KiBChunks)->Unit(benchmark::kMillisecond);

void BM_ManyShortRepliesIn64KiBChunks(benchmark::State& state) {
  std::string stream;
  for (int id = 1; stream.size() < 10'000'000; ++id) {
    stream += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
              R"(,"result":{"content":[{"type":"text","text":"Echo: hi"}]}})" + "\n";
  }
  cutAll(state, chunksOf(stream), stream.size());
}
BENCHMARK(BM_ManyShortRepliesIn64KiBChunks)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One event-loop turn of a server flooding its output: the transport reads at most 64 KiB per
// turn, cuts it into lines and reads each as a message. With the shortest lines a server can
// send (notifications nobody waits for, and "{}"), that is the longest the main thread is held
// at once. Target: under 5 ms a turn (it was the 4 MiB of a turn: 0.6 to 0.8 s).
void BM_OneTurnOfAFlood(benchmark::State& state) {
  const std::string line = state.range(0) == 0 ? std::string("{}\n")
                                               : std::string(R"({"jsonrpc":"2.0","method":"notifications/message","params":{}})") + "\n";
  std::string slice;
  while (slice.size() + line.size() <= 64 * 1024) slice += line;
  state.SetLabel(state.range(0) == 0 ? "lines of {}" : "notifications");
  for (auto _ : state) {
    kestro::MCPLineCutter cutter;
    std::size_t dropped = 0;
    cutter.append(slice, [&](std::string_view message) { dropped += kestro::MCPCodec::decodeResponse(message).ok() ? 0 : 1; });
    benchmark::DoNotOptimize(dropped);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(slice.size()));
}
BENCHMARK(BM_OneTurnOfAFlood)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
