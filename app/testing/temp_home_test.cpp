#include "app/testing/temp_home.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/base/serial_queue.h"
#include "app/testing/secret_canary.h"

namespace kestro::testing {
namespace {

// The program's logs name their file when a line is made and write it later on their own queue,
// creating the folder again when it is missing; none of that may outlive the home.
TEST(TempHome, LinesStillQueuedForItLandBeforeItIsRemoved) {
  SerialQueue log("test.temp-home");
  std::filesystem::path removed;
  {
    TempHome home;
    removed = home.path();
    for (int i = 0; i < 500; ++i) {
      log.async([file = home.path() / "some.log"] {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::app) << "a line\n";
      });
    }
  }
  log.barrier();
  EXPECT_FALSE(std::filesystem::exists(removed));
}

// Every test home is searched for canary secrets before it goes: one in any file, at any
// offset (a block boundary included, past a hole of a sparse file), fails the test; FIFOs are
// passed over, never read.
TEST(TempHome, FindsEveryCanaryAFileHolds) {
  TempHome home;
  std::filesystem::create_directories(home.path() / "logs" / "deep");
  std::ofstream(home.path() / "clean.json") << R"({"key":""})";
  std::ofstream(home.path() / "logs" / "deep" / "receipts.jsonl") << "x-api-key: " << canarySecret("Key") << "\n";
  // The marker straddles the 1 MiB blocks the search reads.
  std::ofstream(home.path() / "big.bin") << std::string((1 << 20) - 3, 'a') << canarySecret("Big");
  // Sparse files of a terabyte: only their data is read, the canary past the hole still found.
  for (const char* name : {"sparse.bin", "sparse-clean.bin"}) {
    std::ofstream(home.path() / name) << "head";
    std::filesystem::resize_file(home.path() / name, std::uintmax_t{1} << 40);
  }
  std::ofstream(home.path() / "sparse.bin", std::ios::in | std::ios::out | std::ios::ate) << canarySecret("Far");
  ASSERT_EQ(::mkfifo((home.path() / "pipe").c_str(), 0600), 0);
  std::vector<std::string> found = home.filesHoldingCanaries();
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"big.bin", "logs/deep/receipts.jsonl", "sparse.bin"}));
  std::filesystem::remove(home.path() / "big.bin");
  std::filesystem::remove(home.path() / "sparse.bin");
  std::filesystem::remove(home.path() / "logs" / "deep" / "receipts.jsonl");
}

TEST(TempHome, AHomeHoldingACanaryFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        TempHome home;
        std::ofstream(home.path() / "transcript.jsonl") << canarySecret("Leak");
      },
      "A canary secret was written to transcript.jsonl");
}

}  // namespace
}  // namespace kestro::testing
