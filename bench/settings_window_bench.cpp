// The settings window: its first opening with every pane built (≤ 150 ms), a ledger change
// redrawing the sidebar card and the Spending meter (≤ 2 ms), the memory settings reloading 2,000
// facts on the main thread (≤ 30 ms), and the memory export of 10,000 entities and relations
// (≤ 150 ms).

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>

#include "app/base/clock.h"
#include "app/base/user_defaults.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/settings_window/memory_settings_view.h"
#include "app/settings_window/settings_view.h"
#include "app/settings_window/settings_window_controller.h"
#include "app/system/update_controller.h"
#include "bench/offscreen_application.h"
#include "core/memory/memory_export.h"
#include "core/memory/memory_store.h"
#include "platform/sim/memory_secret_store.h"
#include "platform/sim/sim_clipboard.h"

namespace {

using namespace kestro;

// Members are built in declaration order and destroyed in reverse, so the order below matters:
// what a later member's initialiser takes must stand above it.
struct Rig {
  Rig() {
    // The application has to exist before the loop below can turn events. That loop holds every
    // benchmark back until the settings report the keychain loaded, so the load is never timed.
    bench::ensureOffscreenApplication();
    while (!settings.isKeychainLoaded()) QCoreApplication::processEvents();
    // Two categories with spending in each, 1.30 in total, give the window more than an empty
    // ledger to show.
    ledger.add(0.4, SpendLedger::Category::voice);
    ledger.add(0.9, SpendLedger::Category::brain);
  }
  SettingsWindowServices services() {
    SettingsWindowServices s{.settings = settings,
                             .spendLedger = ledger,
                             .updateStatus = updates,
                             .defaults = defaults,
                             .clock = clock,
                             .clipboard = clipboard};
    // Only names the path. Nothing in the rig creates the database, so a benchmark that needs
    // facts calls fill() on it first.
    s.memoryDatabase = dir.filePath(QStringLiteral("memory.sqlite")).toStdString();
    return s;
  }
  // Stays first: the files below take their paths from it, and being destroyed last it removes the
  // folder only after the stores are gone.
  QTemporaryDir dir;
  SystemClock clock;
  UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json")).toStdString()};
  platform::MemorySecretStore secrets;
  KeychainStore keychain{secrets};
  AppSettings settings{defaults, keychain, clock};
  SpendLedgerStore ledger{dir.filePath(QStringLiteral("spend-ledger.json")).toStdString(), clock};
  UpdateStatus updates;
  platform::SimClipboard clipboard;
};

// Depends on the index alone, so each run measures the same data; fill() relies on the "e" + index
// ids for its relations.
MemoryEntity entity(int i) {
  MemoryEntity e;
  e.id = "e" + std::to_string(i);
  e.kind = kAllMemoryEntityKinds[static_cast<std::size_t>(i) % kAllMemoryEntityKinds.size()];
  e.name = "Fact number " + std::to_string(i);
  e.attributesJSON = R"({"value":"something worth remembering","since":"2024"})";
  // Every third fact is an observed one with evidence. Among these, odd indexes get 0.8 and even
  // ones 0.5: 3 gives 0.8, 6 gives 0.5.
  if (i % 3 == 0) {
    e.provenance = MemoryProvenance::Observed;
    e.confidence = (i % 2) ? 0.8 : 0.5;
    e.evidenceJSON = R"({"examples":["a","b"],"sessions":3})";
  }
  e.validFrom = e.createdAt = e.updatedAt = MemoryTime(std::chrono::milliseconds(1'700'000'000'000LL + i * 1000LL));
  return e;
}

// With relations above 0, entities must be too, since it is the divisor below.
void fill(const std::filesystem::path& db, int entities, int relations) {
  auto store = MemoryStore::open(db);
  // SQLite then does not wait for the disk, which is fine for a throw-away database.
  store->exec("PRAGMA synchronous = OFF;");
  // One transaction for all rows spares a commit per insert; the first failed insert ends the
  // callback with its status.
  store->immediateTransaction([&]() -> MemoryStore::Status {
    for (int i = 0; i < entities; ++i)
      if (auto failed = store->insert(entity(i))) return failed;
    for (int i = 0; i < relations; ++i) {
      MemoryRelation r;
      r.id = "r" + std::to_string(i);
      r.subjectID = "e" + std::to_string(i % entities);
      // Spreads the objects: of 10,000 entities, relation 1500 links e1500 to e501, and no
      // relation links an entity to itself.
      r.objectID = "e" + std::to_string((i * 7 + 1) % entities);
      r.predicate = "works_with";
      r.validFrom = r.createdAt = r.updatedAt = MemoryTime(std::chrono::milliseconds(1'700'000'000'000LL + i));
      if (auto failed = store->insert(r)) return failed;
    }
    return std::nullopt;
  });
}

void BM_FirstOpeningEveryPaneBuilt(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    auto window = std::make_unique<SettingsWindowController>(rig.services(), SettingsPane::mcp);
    window->present();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(window.get());
    // Closing the window and the events that leaves behind stay out of the timing and out of the
    // next opening.
    state.PauseTiming();
    window.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstOpeningEveryPaneBuilt)->Unit(benchmark::kMillisecond);

void BM_LedgerChangedRedrawsCardAndMeter(benchmark::State& state) {
  Rig rig;
  SettingsWindowController window(rig.services(), SettingsPane::spending);
  window.present();
  QCoreApplication::processEvents();
  // Emitted by hand with the amounts unchanged, so adding an entry to the ledger is not part of
  // the time.
  for (auto _ : state) emit rig.ledger.ledgerChanged();
}
BENCHMARK(BM_LedgerChangedRedrawsCardAndMeter)->Unit(benchmark::kMicrosecond);

void BM_MemoryReload2000(benchmark::State& state) {
  Rig rig;
  SettingsWindowServices services = rig.services();
  fill(services.memoryDatabase, 2000, 0);
  MemorySettingsView view(services);
  for (auto _ : state) {
    view.reload();
    benchmark::DoNotOptimize(view.entities().size());
  }
}
BENCHMARK(BM_MemoryReload2000)->Unit(benchmark::kMillisecond);

void BM_MemoryExport10000(benchmark::State& state) {
  QTemporaryDir dir;
  const std::filesystem::path db = dir.filePath(QStringLiteral("memory.sqlite")).toStdString();
  fill(db, 10000, 10000);
  // A fresh connection, so the synchronous setting made in fill() does not carry over.
  auto store = MemoryStore::open(db);
  for (auto _ : state) {
    auto snapshot = MemoryExport::snapshot(*store);
    auto text = MemoryExport::render(*snapshot, std::chrono::system_clock::now());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_MemoryExport10000)->Unit(benchmark::kMillisecond);

}  // namespace
