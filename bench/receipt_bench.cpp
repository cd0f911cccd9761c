// Receipt appends per second: successful events queued from one thread, then flushed, so the
// figure counts every line redacted, encoded and appended to the file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/logs/receipt_log.h"

namespace {

// The receipts go to a throw-away support folder, never the user's.
struct ScratchHome {
  ScratchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    setenv("KESTRO_HOME", path.c_str(), 1);
  }
  ~ScratchHome() {
    kestro::ReceiptLog::flush();
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

ScratchHome& scratch() {
  static ScratchHome home;
  return home;
}

void BM_ReceiptAppendAndFlush(benchmark::State& state) {
  scratch();
  const kestro::ReceiptDetail detail = {
      {"tool", "open_url"},
      {"url", "https://example.com/some/path?q=1"},
      {"auth", "Bearer abcdefghijklmnopqrstuvwxyz0123456789"},
      {"note", "a sentence of ordinary words, desk-top and ask-me included"},
  };
  const int batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) kestro::ReceiptLog::append("tool_call", detail, true);
    kestro::ReceiptLog::flush();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
// Wall time: the lines are written on the log's own thread.
BENCHMARK(BM_ReceiptAppendAndFlush)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The caller's cost alone: the timestamp and the queue submission.
void BM_ReceiptAppendCallerSide(benchmark::State& state) {
  scratch();
  const kestro::ReceiptDetail detail = {{"tool", "open_url"}, {"ok", "yes"}};
  for (auto _ : state) kestro::ReceiptLog::append("tool_call", detail, true);
  state.SetItemsProcessed(state.iterations());
  kestro::ReceiptLog::flush();  // outside the timed loop
}
// A fixed count keeps the queue of unwritten lines bounded.
BENCHMARK(BM_ReceiptAppendCallerSide)->Iterations(100000)->UseRealTime();

// A failure receipt waits for its own line.
void BM_ReceiptFailureAppend(benchmark::State& state) {
  scratch();
  for (auto _ : state) kestro::ReceiptLog::append("tool_call", {{"tool", "open_url"}}, false, std::string("timed out"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiptFailureAppend)->UseRealTime();

}  // namespace
