// The file search's directory walk over a 100,000-file tree (entries per second, warm: the tree
// is listed once before measuring), and list_folder over a folder of 5,000 items.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/tools/folder_tools.h"
#include "platform/linux/directory_walk.h"

namespace {

namespace fs = std::filesystem;

struct ScratchTree {
  ScratchTree() {
    std::string pattern = (fs::temp_directory_path() / "kestro-bench-tree-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) root = pattern;
    // 100 folders of 10 folders of 100 files (plus the 1,100 folders themselves).
    for (int a = 0; a < 100; ++a) {
      for (int b = 0; b < 10; ++b) {
        const fs::path folder = root / "walk" / ("project " + std::to_string(a)) / ("part-" + std::to_string(b));
        fs::create_directories(folder);
        for (int f = 0; f < 100; ++f) std::ofstream(folder / ("Notes " + std::to_string(f) + ".md"));
      }
    }
    fs::create_directories(root / "list");
    for (int i = 0; i < 5000; ++i) std::ofstream(root / "list" / ("Item " + std::to_string(i) + ".txt")) << "x";
  }
  ~ScratchTree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

ScratchTree& tree() {
  static ScratchTree scratch;
  return scratch;
}

void BM_DirectoryWalk100k(benchmark::State& state) {
  const std::string root = (tree().root / "walk").string();
  const auto words = kestro::platform::nameSearchWords("quarterly budget");
  kestro::platform::walkForNames(root, words, {});  // warm the caches
  std::uint64_t entries = 0;
  for (auto _ : state) {
    const auto result = kestro::platform::walkForNames(root, words, [] { return false; });
    entries += result.entriesVisited;
    benchmark::DoNotOptimize(result.paths.size());
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DirectoryWalk100k)->Unit(benchmark::kMillisecond);

void BM_ListFolder5000(benchmark::State& state) {
  kestro::ActionHistory history;
  kestro::ToolEnvironment env;
  env.home = tree().root.string();
  env.zoneId = "UTC";
  env.localeId = "en_US";
  kestro::FolderTools tools(history, env);
  const kestro::ToolCall call("b", "list_folder", {{"path", "~/list"}}, kestro::ToolOrigin::builtin(), std::nullopt);
  for (auto _ : state) {
    const auto result = tools.listFolderNow(call);
    benchmark::DoNotOptimize(result.humanMessage.size());
  }
}
BENCHMARK(BM_ListFolder5000)->Unit(benchmark::kMillisecond);

}  // namespace
