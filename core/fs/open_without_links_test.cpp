/*
 * Checks which paths openWithoutLinks accepts and which errno it leaves for the others, then that
 * a descriptor it gave can be read and copied. The fixture builds a small tree with a plain file,
 * a FIFO, a link to a file and a link to a folder, and the tests reach it through absolute paths.
 * The second test passes one descriptor through reading, a size limit and two copies, so it also
 * shows that these calls do not depend on the file offset.
 */
#include "core/fs/open_without_links.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/fs/atomic_file.h"
#include "core/fs/store_file.h"

namespace kestro::fs {
namespace {

namespace stdfs = std::filesystem;

class OpenWithoutLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (stdfs::temp_directory_path() / "kestro-nofollow-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The temporary folder may itself lie behind a symbolic link. Unresolved, that link would make
    // the good paths below fail with ELOOP.
    dir = stdfs::canonical(pattern);
    stdfs::create_directories(dir / "docs");
    std::ofstream(dir / "docs" / "a.txt") << "the file itself";
    std::ofstream(dir / "secret") << "elsewhere";
    stdfs::create_symlink(dir / "secret", dir / "docs" / "link.txt");
    stdfs::create_directory_symlink(dir / "docs", dir / "linked");
    ASSERT_EQ(::mkfifo((dir / "docs" / "pipe").c_str(), 0600), 0);
  }
  // The error_code form does not throw when something cannot be removed, so cleaning up cannot
  // hide a test's own result.
  void TearDown() override {
    std::error_code ec;
    stdfs::remove_all(dir, ec);
  }
  stdfs::path dir;
};

TEST_F(OpenWithoutLinksTest, OpensOnlyWhatIsAtThePathItself) {
  struct Case {
    std::string path;
    int error;  // 0: opens
  };
  const std::string d = dir.string();
  const Case cases[] = {
      {d + "/docs/a.txt", 0},
      {d + "//docs///a.txt", 0},            // empty parts are nothing
      {d + "/docs", 0},                      // a folder opens too: the caller looks at it
      {d + "/docs/pipe", 0},                 // a FIFO opens at once, never waiting for a writer
      {d + "/docs/link.txt", ELOOP},         // the file is a link
      {d + "/linked/a.txt", ELOOP},          // a folder on the way is a link
      {d + "/docs/missing.txt", ENOENT},
      {d + "/docs/a.txt/b", ENOTDIR},        // a file on the way
      {d + "/docs/../docs/a.txt", EINVAL},   // not a real location
      {d + "/docs/./a.txt", EINVAL},
      {"docs/a.txt", EINVAL},                // relative
  };
  for (const Case& c : cases) {
    // Cleared so that a value left by the previous case cannot pass for this one's.
    errno = 0;
    const OpenFile file = openWithoutLinks(c.path);
    EXPECT_EQ(static_cast<bool>(file), c.error == 0) << c.path;
    if (c.error != 0) EXPECT_EQ(errno, c.error) << c.path << ": " << std::strerror(errno);
  }
}

TEST_F(OpenWithoutLinksTest, TheOpenFileIsReadAndCopiedWholeWhateverItsOffset) {
  const OpenFile file = openWithoutLinks(dir / "docs" / "a.txt");
  ASSERT_TRUE(file);
  char skipped[4];
  // Moves the offset past "the ". A read that began at the offset would give "file itself" instead
  // of the whole text.
  ASSERT_EQ(::read(file.get(), skipped, sizeof skipped), 4);
  const FileRead read = readOpenFile(file.get());
  EXPECT_EQ(read.status, ReadStatus::ok);
  EXPECT_EQ(read.bytes, "the file itself");
  // The file has 15 bytes, so a limit of 3 is exceeded and the size alone decides.
  EXPECT_EQ(readOpenFile(file.get(), 3).status, ReadStatus::tooLarge);

  EXPECT_FALSE(copyToNewFile(file.get(), dir / "copy.txt"));
  EXPECT_EQ(readFile(dir / "copy.txt"), "the file itself");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "copy.txt").c_str(), &info), 0);
  // No mode was given to copyToNewFile, so the private default applies.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Never over something that is there, a link included.
  const std::optional<NewFileError> taken = copyToNewFile(file.get(), dir / "docs" / "link.txt");
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->alreadyExists);
  // The link points at this file, so a copy that followed the link would have changed it.
  EXPECT_EQ(readFile(dir / "secret"), "elsewhere");

  // Opening a folder succeeds; it is readOpenFile that turns it down, after looking at the
  // descriptor.
  const OpenFile folder = openWithoutLinks(dir / "docs");
  EXPECT_EQ(readOpenFile(folder.get()).status, ReadStatus::notRegular);
}

}  // namespace
}  // namespace kestro::fs
