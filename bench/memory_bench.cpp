// The memory block of one turn on a large memory file: every prompt of a session that brings a
// new word rebuilds it, so it sits on the path from the user's ask to the model call.

#include "core/memory/memory_context_builder.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace std::chrono;
using kestro::MemoryEntity;
using kestro::MemoryEntityKind;
using kestro::MemoryStore;
namespace MCB = kestro::MemoryContextBuilder;

// A 12-word ask that names a person, a project and an app among the stored facts.
constexpr const char* kAsk = "Remind me to email Sarah about the kitchen remodel budget on Friday";

// Deterministic made-up words, so that only the planted facts match the ask.
std::string word(unsigned n) {
  static const char* syllables[] = {"ka", "lo", "mi", "ren", "tu", "vas", "pel", "dor", "quin", "zo", "bre", "fy"};
  std::string out;
  for (int i = 0; i < 3; ++i, n /= 12) out += syllables[n % 12];
  return out;
}

kestro::MemoryTime at(long long seconds) {
  return kestro::MemoryTime(sys_days(2025y / 1 / 1) + std::chrono::seconds(seconds));
}

// A memory file of `facts` entities with aliases, relations and episodes, built once per size.
struct Fixture {
  std::filesystem::path folder;
  std::unique_ptr<MemoryStore> store;

  explicit Fixture(int facts) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-memory-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    store = std::make_unique<MemoryStore>(MemoryStore::open(folder / "memory.sqlite").value());
    auto failure = store->immediateTransaction([&]() -> MemoryStore::Status {
      auto add = [&](MemoryEntity e) { return store->insert(e); };
      const MemoryEntityKind kinds[] = {MemoryEntityKind::Person, MemoryEntityKind::Place, MemoryEntityKind::App,
                                        MemoryEntityKind::File,   MemoryEntityKind::Preference,
                                        MemoryEntityKind::Habit,  MemoryEntityKind::Project, MemoryEntityKind::Style,
                                        MemoryEntityKind::Other};
      for (int i = 0; i < facts; ++i) {
        MemoryEntity e;
        e.id = "E" + std::to_string(i);
        e.kind = kinds[i % 9];
        e.name = word(i * 7u) + " " + word(i * 13u + 5);
        switch (i % 4) {
          case 0: e.attributesJSON = "{}"; break;
          case 1: e.attributesJSON = "{\"value\":\"" + word(i * 3u) + "\"}"; break;
          case 2: e.attributesJSON = "{\"note\":\"" + word(i) + " " + word(i + 1u) + "\",\"since\":" + std::to_string(2000 + i % 25) + "}"; break;
          default: e.attributesJSON = "{\"owner\":\"" + word(i * 11u) + "\",\"tags\":[\"" + word(i * 5u) + "\"]}";
        }
        if (i % 10 == 3) {
          e.provenance = kestro::MemoryProvenance::Observed;
          e.confidence = i % 20 == 3 ? 0.8 : 0.5;
          e.evidenceJSON = R"({"examples":["keep it short"],"sessions":1})";
        }
        e.validFrom = e.createdAt = at(i * 60);
        e.updatedAt = at(i * 60 + (i % 97) * 3600);
        if (i % 50 == 49) e.validTo = at(i * 60 + 1);
        if (auto error = add(e)) return error;
      }
      // The facts the ask is about, somewhere in the middle.
      const struct {
        const char* id;
        MemoryEntityKind kind;
        const char* name;
        const char* attributes;
      } planted[] = {
          {"P1", MemoryEntityKind::Person, "Sarah Chen", R"({"role":"contractor"})"},
          {"P2", MemoryEntityKind::Project, "Kitchen remodel", R"({"budget":12000})"},
          {"P3", MemoryEntityKind::App, "Work mail", R"({"account":"office"})"},
      };
      for (const auto& p : planted) {
        MemoryEntity e;
        e.id = p.id;
        e.kind = p.kind;
        e.name = p.name;
        e.attributesJSON = p.attributes;
        e.validFrom = e.createdAt = e.updatedAt = at(facts * 30);
        if (auto error = add(e)) return error;
      }
      if (auto error = store->insert(kestro::MemoryAlias{"AL-P3", "P3", "email"})) return error;
      for (int i = 0; i < facts / 10; ++i)
        if (auto error = store->insert(kestro::MemoryAlias{"AL" + std::to_string(i), "E" + std::to_string(i * 10),
                                                           word(i * 17u)}))
          return error;
      auto relate = [&](const std::string& id, const std::string& s, const std::string& o) {
        kestro::MemoryRelation r;
        r.id = id;
        r.subjectID = s;
        r.predicate = "works_with";
        r.objectID = o;
        r.validFrom = r.createdAt = r.updatedAt = at(0);
        return store->insert(r);
      };
      if (auto error = relate("RP1", "P1", "P2")) return error;
      if (auto error = relate("RP2", "P2", "E42")) return error;
      for (int i = 0; i < facts / 3; ++i)
        if (auto error = relate("R" + std::to_string(i), "E" + std::to_string(i), "E" + std::to_string((i * 31) % facts)))
          return error;
      for (int i = 0; i < 60; ++i) {
        kestro::MemoryEpisode e;
        e.id = "S" + std::to_string(i);
        e.sessionEndedAt = e.createdAt = at(i * 86400);
        e.summary = "Worked on " + word(i) + " with " + word(i + 9u);
        if (auto error = store->insert(e)) return error;
      }
      return std::nullopt;
    });
    if (failure) throw std::runtime_error(failure->description());
  }

  ~Fixture() {
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Fixture& fixture(int facts) {
  static std::map<int, std::unique_ptr<Fixture>> fixtures;
  auto& f = fixtures[facts];
  if (!f) f = std::make_unique<Fixture>(facts);
  return *f;
}

bool selectsThePlantedFacts(const MCB::Bundle& bundle) {
  const auto& lines = bundle.factLines;
  return lines.size() == MCB::maxFacts && bundle.episodeLines.size() == MCB::maxEpisodes &&
         lines[0] == "App Work mail (account=office)" && lines[1] == "Person Sarah Chen (role=contractor)" &&
         lines[2] == "Project Kitchen remodel (budget=12000)";
}

void BM_MemoryBlock(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  const std::string expected = MCB::memoryBlock(*f.store, kAsk, "UTC");
  if (!selectsThePlantedFacts(*MCB::buildBundle(*f.store, kAsk, "UTC"))) state.SkipWithError("unexpected selection");
  for (auto _ : state) {
    std::string block = MCB::memoryBlock(*f.store, kAsk, "UTC");
    if (block != expected) state.SkipWithError("the selection changed between runs");
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_MemoryBlock)->Arg(10000)->Unit(benchmark::kMillisecond);

// As the session calls it: a store opened for the one call, its page cache cold.
void BM_MemoryBlockFreshStore(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  const std::string expected = MCB::memoryBlock(*f.store, kAsk, "UTC");
  for (auto _ : state) {
    auto store = MemoryStore::open(f.folder / "memory.sqlite");
    std::string block = MCB::memoryBlock(*store, kAsk, "UTC");
    if (block != expected) state.SkipWithError("the selection changed between runs");
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_MemoryBlockFreshStore)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BuildBundle(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  if (!selectsThePlantedFacts(*MCB::buildBundle(*f.store, kAsk, "UTC"))) state.SkipWithError("unexpected selection");
  for (auto _ : state) benchmark::DoNotOptimize(MCB::buildBundle(*f.store, kAsk, "UTC"));
}
BENCHMARK(BM_BuildBundle)->Arg(5000)->Unit(benchmark::kMillisecond);

// The overnight planner's bundle: the 32 most recently updated facts with their dates.
void BM_PlannerBundle(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(MCB::plannerBundle(*f.store, 32, 8, "UTC"));
}
BENCHMARK(BM_PlannerBundle)->Arg(10000)->Unit(benchmark::kMillisecond);

// The tokenizers alone on the ask (the session runs them on every turn).
void BM_Tokens(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(MCB::meaningfulTokens(kAsk));
    benchmark::DoNotOptimize(MCB::exactMatchTokens(kAsk));
  }
}
BENCHMARK(BM_Tokens);

}  // namespace

