// Cutting an MCP server's standard output into messages: one 15 MiB reply (a large file read by a
// filesystem server) arriving in 64 KiB pipe chunks, and 10 MB of short replies. Target: at
// least 500 MB/s, so that reading output never holds up the main thread.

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
