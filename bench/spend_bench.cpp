// The cost of recording one priced amount: SpendLedgerStore::add runs on the main thread after
// every paid call and rewrites the ledger file each time. Measured on a full ledger (45 days,
// four categories each), the largest file the store keeps.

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
      if (day + 1 < kestro::SpendLedgerStore::kDaysKept) clock.advance(24h);
    }
  }
};

void BM_SpendLedgerStoreAdd(benchmark::State& state) {
  FullStore full;
  for (auto _ : state) full.store.add(0.000321, kestro::SpendLedger::Category::brain);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpendLedgerStoreAdd)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
