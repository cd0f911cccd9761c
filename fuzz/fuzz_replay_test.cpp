// Runs every fuzz target on every seed of its corpus: what fuzzing once found stays fixed, and a
// target that no longer builds or keeps its invariant fails `make test`.

#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/fuzz_replay.h"

#include "core/testing/source_folders.h"
#include "core/fs/atomic_file.h"

namespace kestro::fuzz {
namespace {

// fuzz/corpus/<name>, or fuzz/corpus/<name without "_fuzz">.
std::filesystem::path corpusOf(const std::string& name) {
  const std::filesystem::path corpus = testing::sourceFolders().module / "corpus";
  if (std::filesystem::is_directory(corpus / name)) return corpus / name;
  const std::string shortName = name.ends_with("_fuzz") ? name.substr(0, name.size() - 5) : name;
  return corpus / shortName;
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, EverySeedKeepsItsInvariant) {
  const Target& target = GetParam();
  const std::filesystem::path corpus = corpusOf(target.name);
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << "no seed folder " << corpus;
  std::size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    const std::string input = fs::readFile(entry.path()).value_or("");
    SCOPED_TRACE(entry.path().filename().string());
    // A broken invariant aborts the program, naming the seed in the trace above.
    target.run(reinterpret_cast<const unsigned char*>(input.data()), input.size());
    ++seeds;
  }
  EXPECT_GT(seeds, 0u) << "no seeds in " << corpus;
}

}  // namespace

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

namespace {

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(targets()),
                         [](const ::testing::TestParamInfo<Target>& info) { return info.param.name; });

}  // namespace
}  // namespace kestro::fuzz
