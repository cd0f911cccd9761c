// The cost of recording one priced amount: SpendLedgerStore::add runs on the main thread after
// every paid call; the ledger file is rewritten on the store's writer thread. Measured on a full
// ledger (45 days, four categories each), the largest file the store keeps: what the main thread
// pays, and the time until the amount is on disk.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/base/clock.h"
#include "app/settings/spend_ledger_store.h"
#include "core/json/json.h"

namespace {

using namespace std::chrono_literals;

struct ScratchFolder {
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

// A store whose ledger already holds 45 full days, with "now" on the last of them.
struct FullStore {
  ScratchFolder folder;
  kestro::ManualClock clock;
  kestro::SpendLedgerStore store{folder.path / kestro::SpendLedgerStore::kFileName, clock};
  FullStore() {
    for (int day = 0; day < kestro::SpendLedgerStore::kDaysKept; ++day) {
      for (auto category : kestro::SpendLedger::allCategories) store.add(0.0123, category);
      store.flush();
      if (day + 1 < kestro::SpendLedgerStore::kDaysKept) clock.advance(24h);
    }
  }
};

// The main thread's part, one amount after another as paid calls end (each a short while apart:
// the previous write is done).
void BM_SpendLedgerStoreAdd(benchmark::State& state) {
  FullStore full;
  for (auto _ : state) {
    full.store.add(0.000321, kestro::SpendLedger::Category::brain);
    state.PauseTiming();
    full.store.flush();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpendLedgerStoreAdd)->Unit(benchmark::kMicrosecond)->UseRealTime();

// From the add until the file holds the amount.
void BM_SpendLedgerStoreAddUntilOnDisk(benchmark::State& state) {
  FullStore full;
  for (auto _ : state) full.store.add(0.000321, kestro::SpendLedger::Category::brain).waitForFinished();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpendLedgerStoreAddUntilOnDisk)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The parts of one add that do not touch the disk.
void BM_SpendLedgerTodayKey(benchmark::State& state) {
  const auto now = std::chrono::system_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(kestro::SpendLedgerStore::todayKey(now));
}
BENCHMARK(BM_SpendLedgerTodayKey);

void BM_SpendLedgerEncodeFull(benchmark::State& state) {
  FullStore full;
  for (auto _ : state) benchmark::DoNotOptimize(kestro::json::canonical(full.store.ledger().toJson()));
}
BENCHMARK(BM_SpendLedgerEncodeFull)->Unit(benchmark::kMicrosecond);

}  // namespace
