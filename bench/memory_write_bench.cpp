// Writing memory: the extraction prompt of a full session (every turn redacted) and one
// model-sized patch applied to a store with many facts, the work each finished session costs.

#include "core/memory/memory_extraction_prompt.h"
#include "core/memory/memory_store.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

using namespace std::chrono;
using kestro::MemoryEntity;
using kestro::MemoryEntityKind;
using kestro::MemoryPatch;
using kestro::MemoryStore;

// 400 turns of about 120 characters, a few with credentials in them.
kestro::SessionTranscript fullSession() {
  kestro::SessionTranscript t;
  for (int i = 0; i < 200; ++i) {
    std::string ask = "Could you move the design review with Priya to Thursday afternoon and tell the team? (" +
                      std::to_string(i) + ")";
    if (i % 25 == 0) ask += " My key is sk-ant-api03-" + std::string(40, 'x') + " by the way.";
    t.append(ask, "Done: the review is on Thursday at 3pm, and I sent the team a short note about the change.");
  }
  return t;
}

std::vector<MemoryEntity> facts(int n) {
  std::vector<MemoryEntity> out;
  const auto start = kestro::MemoryTime(sys_days(2025y / 1 / 1));
  for (int i = 0; i < n; ++i) {
    MemoryEntity e;
    e.id = "E" + std::to_string(i);
    e.kind = static_cast<MemoryEntityKind>(i % 9);
    e.name = "fact number " + std::to_string(i);
    e.attributesJSON = R"({"note":"something the user said once"})";
    e.validFrom = e.createdAt = e.updatedAt = start + seconds(i);
    out.push_back(std::move(e));
  }
  return out;
}

void BM_ExtractionPromptOfAFullSession(benchmark::State& state) {
  const kestro::SessionTranscript session = fullSession();
  const std::vector<MemoryEntity> stored = facts(60);
  for (auto _ : state) benchmark::DoNotOptimize(kestro::MemoryExtractionPrompt::build(session, stored));
}
BENCHMARK(BM_ExtractionPromptOfAFullSession)->Unit(benchmark::kMillisecond);

// A 20-op patch (new facts, updates of known ones, relations and an episode) against a store of
// `range(0)` active facts. Each iteration applies to a fresh copy of the file.
void BM_ApplyPatch(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestro-memory-write-bench-XXXXXX").string();
  const std::filesystem::path folder = mkdtemp(pattern.data());
  const std::filesystem::path seed = folder / "seed.sqlite";
  {
    MemoryStore store = MemoryStore::open(seed).value();
    store.immediateTransaction([&]() -> MemoryStore::Status {
      for (const MemoryEntity& e : facts(static_cast<int>(state.range(0))))
        if (auto error = store.insert(e)) return error;
      return std::nullopt;
    });
  }
  MemoryPatch patch;
  for (int i = 0; i < 8; ++i) {
    kestro::PatchEntity add;
    add.ref = "n" + std::to_string(i);
    add.kind = MemoryEntityKind::Person;
    add.name = "New Person " + std::to_string(i);
    add.attributesJSON = R"({"met":"at the review"})";
    patch.ops.emplace_back(add);
  }
  for (int i = 0; i < 6; ++i) {
    kestro::PatchEntity again;
    again.kind = static_cast<MemoryEntityKind>(i % 9);
    again.name = "Fact Number " + std::to_string(i * 9);
    again.attributesJSON = R"({"seen":"again"})";
    patch.ops.emplace_back(again);
  }
  for (int i = 0; i < 5; ++i)
    patch.ops.emplace_back(kestro::PatchRelation{"n" + std::to_string(i), "works_with", "E" + std::to_string(i),
                                                 kestro::MemoryProvenance::Stated, 1.0, std::nullopt});
  patch.ops.emplace_back(kestro::PatchEpisode{"Moved the design review and met the new team.", {"n0", "n1", "E0"}});

  const std::filesystem::path work = folder / "memory.sqlite";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(seed, work, std::filesystem::copy_options::overwrite_existing);
    MemoryStore store = MemoryStore::open(work).value();
    state.ResumeTiming();
    auto applied = store.apply(patch, std::nullopt, std::nullopt, kestro::MemoryPatchValidator::kStandardLimits);
    if (!applied) state.SkipWithError(applied.error().description().c_str());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ApplyPatch)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
