#include "app/testing/temp_home.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/base/serial_queue.h"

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

}  // namespace
}  // namespace kestro::testing
