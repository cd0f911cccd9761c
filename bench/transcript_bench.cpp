// Loading a full transcript: 2,000 entries of up to 4,000 characters (about 12 MB), the most the
// log keeps, read and checked line by line when the program starts. Target: at most 50 ms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/logs/transcript_log.h"
#include "core/fs/atomic_file.h"

namespace {

struct ScratchFile {
  ScratchFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) folder = pattern;
    file = folder / "transcript.jsonl";
    // Entries as the log writes them: prose with accents, emoji, quotes, line breaks and paths.
    const std::string words[] = {"the",   "assistant", "answered", "caf\u00e9", "na\u00efve", "\U0001F600",
                                 "\"quoted\"", "line\nbreak", "/usr/local/bin", "tab\there", "and", "so"};
    std::mt19937 random(7);
    std::string content;
    for (int i = 0; i < 2000; ++i) {
      std::string text;
      const std::size_t target = 3000 + random() % 2800;  // bytes; at most 4,000 characters
      while (text.size() < target) {
        text += words[random() % std::size(words)];
        text += ' ';
      }
      kestro::TranscriptLog::Entry entry;
      char id[40];
      std::snprintf(id, sizeof id, "%08X-1111-4222-8333-%012X", i, i * 7);
      entry.id = id;
      entry.at = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
      entry.role = i % 2 == 0 ? "user" : "assistant";
      entry.text = text;
      content += kestro::TranscriptLog::encode(entry) + "\n";
    }
    bytes = content.size();
    (void)kestro::fs::writeAtomically(file, content);
  }
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
  std::filesystem::path file;
  std::size_t bytes = 0;
};

void BM_LoadFullTranscript(benchmark::State& state) {
  static ScratchFile scratch;
  for (auto _ : state) {
    kestro::TranscriptLog log(scratch.file);
    if (log.recent(5000).size() != 2000) state.SkipWithError("not every entry loaded");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scratch.bytes));
  state.counters["file_MB"] = static_cast<double>(scratch.bytes) / 1e6;
}
BENCHMARK(BM_LoadFullTranscript)->Unit(benchmark::kMillisecond);

}  // namespace
