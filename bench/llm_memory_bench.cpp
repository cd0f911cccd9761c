// The memory the own-key model path holds for a long reply: a 26 MB text streamed as the
// Messages API streams it (small text deltas), read by the event-stream reader as the HTTP
// client hands it over, rebuilt, and turned into the reply the session gets. Reported: the most
// heap the path held at once, against the size of the reply's text (the target: at most twice).
//
// Every allocation of this program is counted (live bytes and their peak); the stream itself is
// made before counting starts, as the network holds it, not this path.

#include "core/llm/anthropic_reply_reader.h"
#include "core/llm/anthropic_stream_assembler.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void noteAllocated(void* p) {
  if (!p) return;
  const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t now = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void noteFreed(void* p) {
  if (p) liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  noteAllocated(p);
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept {
  noteFreed(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  noteFreed(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  noteFreed(p);
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  noteFreed(p);
  std::free(p);
}

namespace {

using namespace kestro;
using Json = nlohmann::json;

constexpr std::size_t kReplyTextBytes = 26'000'000;

struct Stream {
  std::string body;
  std::size_t textBytes = 0;
};

// Text deltas of about forty characters, as a model writes them.
const Stream& longReplyStream() {
  static const Stream stream = [] {
    Stream s;
    s.body = "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":900}}}\n\n"
             "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,"
             "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
    s.body.reserve(kReplyTextBytes * 3);
    const std::string pieces[] = {"The assistant keeps writing a long ", "answer, word after word, with caf\u00e9s ",
                                  "and \\\"quotes\\\" and line breaks\\n "};
    std::size_t lengths[3];  // decoded
    for (int i = 0; i < 3; ++i) lengths[i] = Json::parse("\"" + pieces[i] + "\"").get<std::string>().size();
    for (std::size_t i = 0; s.textBytes < kReplyTextBytes; ++i) {
      s.body += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":"
                "{\"type\":\"text_delta\",\"text\":\"";
      s.body += pieces[i % 3];
      s.body += "\"}}\n\n";
      s.textBytes += lengths[i % 3];
    }
    s.body += "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
              "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},"
              "\"usage\":{\"output_tokens\":6500000}}\n\nevent: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
    return s;
  }();
  return stream;
}

// As the client reads it: 64 KiB chunks, each a string of its own, to the reply.
void BM_OwnKeyLongReplyPeakMemory(benchmark::State& state) {
  const Stream& stream = longReplyStream();
  double ratio = 0;
  std::int64_t peak = 0;
  for (auto _ : state) {
    const std::int64_t base = liveBytes.load();
    peakBytes.store(base);
    std::size_t delivered = 0;
    TextDeltaCallback onDelta = [&](std::string_view text) { delivered += text.size(); };
    LLMResult<LLMReply> reply = LLMCompletionError::decode("unset");
    {
      AnthropicSSEReader reader;
      for (std::size_t at = 0; at < stream.body.size(); at += 65536) {
        const std::string chunk = stream.body.substr(at, 65536);
        reader.feed(chunk, onDelta);
      }
      LLMResult<Json> object = reader.finish(onDelta);
      if (!object) {
        state.SkipWithError("the stream did not parse");
        return;
      }
      reply = AnthropicReplyReader::streamedReply(std::move(*object));
    }
    if (!reply || reply->text.size() + 2 < stream.textBytes) {  // trimmed of its last "\n "
      state.SkipWithError("the reply lost text");
      return;
    }
    peak = peakBytes.load() - base;
    ratio = static_cast<double>(peak) / static_cast<double>(stream.textBytes);
    benchmark::DoNotOptimize(delivered);
  }
  state.counters["reply_MB"] = static_cast<double>(stream.textBytes) / 1e6;
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["peak_per_reply_byte"] = ratio;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.body.size()));
}
BENCHMARK(BM_OwnKeyLongReplyPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
