/*
 * Exercises the atomic write, new-file, unnamed-file, append and move-aside functions against the
 * real file system. The fixture gives a test its own fresh folder and removes it afterwards, so
 * the tests share no state. They check what a later reader would find: content, permission bits
 * and the number of folder entries, where one entry too many would be a leftover temporary file.
 * The writers answer an optional error, so ASSERT_FALSE on a write means that it succeeded, and
 * ASSERT_TRUE or EXPECT_TRUE that it was refused.
 */
#include "core/fs/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace kestro::fs {
namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-fs-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so `pattern` holds the real folder name only
    // after this call and must be a writable string.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Drops the file type bits, so a regular file with mode 0100600 compares equal to 0600.
  return st.st_mode & 0777;
}

TEST_F(AtomicFileTest, ReplacesWholeFileWithPrivateModeAndLeavesNoTemporaries) {
  auto file = dir / "sub" / "store.json";
  // "sub" does not exist yet, so the first write also covers the creation of a missing parent; the
  // second covers the replacement.
  ASSERT_FALSE(writeAtomically(file, "first"));
  ASSERT_FALSE(writeAtomically(file, "second"));
  EXPECT_EQ(readFile(file), "second");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "sub"), {}), 1);
}

TEST_F(AtomicFileTest, ANewFileNeverReplacesAFileOrFollowsALink) {
  auto file = dir / "docs" / "plan.md";
  ASSERT_FALSE(writeNewFileAtomically(file, "first", FileMode::Default));
  EXPECT_EQ(modeOf(file), 0644u);
  auto again = writeNewFileAtomically(file, "second", FileMode::Default);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->alreadyExists);
  EXPECT_EQ(readFile(file), "first");

  // A dangling link at the path: refused, and nothing appears where it points.
  std::filesystem::create_symlink(dir / "elsewhere.md", dir / "docs" / "link.md");
  auto throughLink = writeNewFileAtomically(dir / "docs" / "link.md", "x", FileMode::Default);
  ASSERT_TRUE(throughLink);
  EXPECT_TRUE(throughLink->alreadyExists);
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.md"));
  // The two entries are plan.md and link.md itself; a temporary file left by either refused write
  // would make three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "docs"), {}), 2);  // no temporaries
}

// What is written to an unnamed file reaches a new file whole, and the unnamed file leaves no
// name behind, before or after.
TEST_F(AtomicFileTest, AnUnnamedFileCarriesContentToANewFileAndLeavesNothing) {
  const std::string content(300'000, 'd');
  {
    const OpenFile scratch = openUnnamedFile(dir);
    ASSERT_TRUE(scratch) << std::strerror(errno);
    // Writes 100,000 bytes and then 200,000. The second call has to continue where the first
    // stopped, and the copy below has to start at byte 0 although the offset now stands at
    // 300,000.
    ASSERT_TRUE(writeAllTo(scratch.get(), content.substr(0, 100'000)));
    ASSERT_TRUE(writeAllTo(scratch.get(), content.substr(100'000)));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    ASSERT_FALSE(copyToNewFile(scratch.get(), dir / "deck.pptx", FileMode::Default));
  }
  EXPECT_EQ(readFile(dir / "deck.pptx"), content);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  // A missing folder is not created for an unnamed file, unlike the parents of a file written by
  // name.
  EXPECT_FALSE(openUnnamedFile(dir / "missing"));
}

TEST_F(AtomicFileTest, FailedReplaceReportsTheFileAndLeavesNoTemporary) {
  // A non-empty folder where the file should be cannot be replaced, even by root.
  auto file = dir / "store.json";
  std::filesystem::create_directories(file / "inside");
  auto err = writeAtomically(file, "lost");
  ASSERT_TRUE(err);
  EXPECT_NE(err->message.find("store.json"), std::string::npos);
  // The content was "lost", and an error message goes to logs, so it must not quote what was being
  // written.
  EXPECT_EQ(err->message.find("lost"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
  // The one entry is the store.json folder; the temporary file of the failed write must be gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(AtomicFileTest, AppendsFromManyThreadsWithoutLosingLines) {
  auto file = dir / "log.txt";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // The answers are ignored here because a failed append shows in the totals below: 8 threads
      // times 200 lines of 101 bytes make 1600 newlines and 161,600 bytes. The threads also race
      // to create the file.
      for (int i = 0; i < 200; ++i) appendBytes(file, std::string(100, 'a') + "\n");
    });
  for (auto& t : threads) t.join();
  auto content = readFile(file).value_or("");
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1600);
  EXPECT_EQ(content.size(), 1600u * 101u);
}

TEST_F(AtomicFileTest, AppendRefusesASymlinkAndKeepsAnExistingFile) {
  auto target = dir / "elsewhere.txt";
  ASSERT_FALSE(writeAtomically(target, "secret\n"));
  auto link = dir / "debug.log";
  std::filesystem::create_symlink(target, link);
  // True means an error came back: noFollow is on by default, so the link is refused and its
  // target keeps its content.
  EXPECT_TRUE(appendBytes(link, "line\n"));
  EXPECT_EQ(readFile(target), "secret\n");
  EXPECT_FALSE(appendBytes(target, "more\n"));
  EXPECT_EQ(readFile(target), "secret\nmore\n");
}

TEST_F(AtomicFileTest, MoveAsideNeverOverwritesAnEarlierCopy) {
  auto file = dir / "ledger.json";
  ASSERT_FALSE(writeAtomically(file, "one"));
  auto first = moveAside(file, "20260101");
  ASSERT_FALSE(writeAtomically(file, "two"));
  // The same stamp as before makes both moves want the same name, so the second has to find
  // another one.
  auto second = moveAside(file, "20260101");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(readFile(*first), "one");
  EXPECT_EQ(readFile(*second), "two");
  EXPECT_FALSE(std::filesystem::exists(file));
  // The file has already been moved away, so there is nothing to move and the answer is empty.
  EXPECT_FALSE(moveAside(file, "x"));
}

}  // namespace
}  // namespace kestro::fs
