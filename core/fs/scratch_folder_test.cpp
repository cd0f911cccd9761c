/*
 * Checks that a scratch folder is private, refuses a name in use and disappears with its contents
 * when its scope ends.
 */
#include "core/fs/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace kestro::fs {
namespace {

TEST(ScratchFolder, LivesAsLongAsItsWorkAndIsNeverReused) {
  // The process number keeps test runs at the same time apart.
  const std::filesystem::path parent = std::filesystem::temp_directory_path() / ("kestro-scratch-" + std::to_string(::getpid()));
  std::filesystem::path made;
  {
    const ScratchFolder folder(parent / "deeper", "work");
    ASSERT_FALSE(folder.path().empty()) << folder.error();
    made = folder.path();
    std::filesystem::create_directories(made / "profile" / "user");
    std::ofstream(made / "profile" / "user" / "registry.xml") << "x";
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Asks for the same name while the first object still holds it.
    const ScratchFolder taken(parent / "deeper", "work");
    EXPECT_TRUE(taken.path().empty());
    EXPECT_EQ(taken.error(), "File exists");
  }
  // The nested file made above must not stop the removal.
  EXPECT_FALSE(std::filesystem::exists(made));
  std::filesystem::remove_all(parent);
}

}  // namespace
}  // namespace kestro::fs
