/*
 * Runs the store loader, the log appender, the private-folder helpers and the clean-up of
 * temporaries against real files in a throwaway directory. A typical case plants something awkward
 * at a path, captures stderr around the call, and then compares the returned status, what is left
 * on disk and the exact report. Cases that depend on permission bits hold a WithoutFileOverride
 * while they run. Captures have to be closed before the report is examined, and tightened modes
 * are loosened again before a file's content is checked.
 */
#include "core/fs/store_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/fs/file_access_for_tests.h"
#include "core/fs/private_folder.h"

namespace kestro::fs {
namespace {

namespace stdfs = std::filesystem;

// Gives a test its own new directory, so fixed names such as "ledger.json" cannot collide between
// tests or with parallel runs.
class StoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string, and `dir` is taken from it only afterwards.
    std::string pattern = (stdfs::temp_directory_path() / "kestro-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // Owner rights come back first, because remove_all cannot empty a directory it may not write
    // or search. The error_code overloads keep a failed clean-up from throwing.
    stdfs::permissions(dir, stdfs::perms::owner_all, ec);
    stdfs::remove_all(dir, ec);
  }
  stdfs::path dir;
};

using Odd = OddFile;

// As placeOddFile, failing the test when it cannot.
void makeOdd(const stdfs::path& path, Odd odd) {
  // A fatal assertion leaves only this helper: the test is marked as failed, but its body carries
  // on after the call.
  ASSERT_TRUE(placeOddFile(path, odd, "{\"keep\":true}")) << describe(odd) << " at " << path;
}

// Uses lstat, so a symbolic link answers for itself and not for its target. The mask drops the
// file type and keeps the permission bits, which lets callers compare with plain values such as
// 0600.
mode_t modeOf(const stdfs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(StoreFileTest, ReadTellsMissingRegularOddAndUnreadableApartWithoutBlocking) {
  // Mode 000 stops only a user who cannot override file permissions, so this stays in scope for
  // the whole test.
  WithoutFileOverride asUser;
  ASSERT_FALSE(writeAtomically(dir / "ok", "bytes"));
  // The open follows the link and finds no target, which is why the table expects missing here and
  // not notRegular.
  stdfs::create_symlink(dir / "nowhere", dir / "dangling");
  // The files are named by describe(), and the table below depends on those texts: "fifo",
  // "folder" and "mode 000".
  for (Odd odd : {Odd::fifo, Odd::folder, Odd::unreadable}) makeOdd(dir / describe(odd), odd);

  const std::vector<std::pair<std::string, ReadStatus>> cases = {
      {"ok", ReadStatus::ok},           {"absent", ReadStatus::missing},        {"dangling", ReadStatus::missing},
      {"fifo", ReadStatus::notRegular}, {"folder", ReadStatus::notRegular},     {"mode 000", ReadStatus::unreadable},
  };
  for (const auto& [name, expected] : cases) {
    const FileRead read = readRegularFile(dir / name);
    EXPECT_EQ(read.status, expected) << name;
  }
  EXPECT_EQ(readRegularFile(dir / "ok").bytes, "bytes");
  EXPECT_EQ(readRegularFile(dir / "mode 000").error, EACCES);
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a blocking
  // open would hang the test instead of failing it.
  EXPECT_EQ(readFile(dir / "fifo"), std::nullopt);
}

TEST_F(StoreFileTest, LoadMovesOddAndUnreadableFilesAsideAndReportsBothPaths) {
  for (Odd odd : {Odd::fifo, Odd::folder, Odd::unreadable}) {
    WithoutFileOverride asUser;
    const stdfs::path path = dir / (std::string(describe(odd)) + ".json");
    makeOdd(path, odd);
    ::testing::internal::CaptureStderr();
    const StoreLoad load = loadStoreFile(path, "preferences");
    const std::string report = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(load.status, StoreLoad::Status::setAside) << describe(odd);
    ASSERT_TRUE(load.movedTo) << describe(odd);
    EXPECT_TRUE(load.writable);
    // symlink_status looks at the entry itself, so the check needs no right to open what was
    // moved.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(path))) << describe(odd);
    EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(*load.movedTo))) << describe(odd);
    // One line feed means one report for the move, with no second message from a lower layer.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    EXPECT_NE(report.find("Kestro: preferences: "), std::string::npos) << report;
    EXPECT_NE(report.find(path.string() + " aside to " + load.movedTo->string()), std::string::npos) << report;
  }
  // What was moved is kept as it was.
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  for (const auto& entry : stdfs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("mode 000")) {
      ::chmod(entry.path().c_str(), 0600);
      // A rename carries the mode along, so the moved copy is still 000 and needs the chmod above
      // before its content can be compared.
      EXPECT_EQ(readFile(entry.path()), "{\"keep\":true}");
    }
}

// A store reads at most its limit: a larger file (3 GB of preferences, say) is moved aside unread
// instead of filling memory, and the store starts empty.
TEST_F(StoreFileTest, LoadMovesAFileLargerThanTheStoresLimitAsideUnread) {
  const stdfs::path path = dir / "defaults.json";
  {
    std::ofstream(path) << "{}";
  }
  // Extends the two-byte file to one byte past the limit, 8 * 1024 * 1024 + 1 = 8388609, the
  // number the report must quote, without writing that much data here.
  stdfs::resize_file(path, kStoreFileLimit + 1);
  testing::internal::CaptureStderr();
  const StoreLoad load = loadStoreFile(path, "preferences");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(load.status, StoreLoad::Status::setAside);
  EXPECT_TRUE(load.bytes.empty());
  ASSERT_TRUE(load.movedTo);
  // The full size at the new path shows that the file was moved whole, not truncated or copied in
  // part.
  EXPECT_EQ(stdfs::file_size(*load.movedTo), kStoreFileLimit + 1);
  EXPECT_NE(said.find("Kestro: preferences: the file is 8388609 bytes, more than the 8388608 this store reads; moved " +
                      path.string() + " aside to " + load.movedTo->string()),
            std::string::npos)
      << said;
  // Exactly the limit is read; a store may name a smaller one.
  {
    // The path is free again after the move, so this creates a new file of 100 bytes. Against
    // limits of 99 and 100 it shows that only a size strictly above the limit is refused.
    std::ofstream(path) << std::string(100, ' ');
  }
  EXPECT_EQ(loadStoreFile(path, "preferences").status, StoreLoad::Status::content);
  EXPECT_EQ(readRegularFile(path, 99).status, ReadStatus::tooLarge);
  EXPECT_EQ(readRegularFile(path, 100).status, ReadStatus::ok);
}

TEST_F(StoreFileTest, LoadKeepsWhatItCanNeitherReadNorMoveAndSaysNotToWrite) {
  WithoutFileOverride asUser;
  const stdfs::path folder = dir / "locked";
  stdfs::create_directories(folder);
  makeOdd(folder / "defaults.json", Odd::unreadable);
  // Mode 0500 still lets the loader reach the file, but a rename needs write permission on the
  // folder. Reading fails on the file's own mode and moving fails on the folder's, which together
  // lead to kept.
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);  // nothing can be renamed inside
  ::testing::internal::CaptureStderr();
  const StoreLoad load = loadStoreFile(folder / "defaults.json", "preferences");
  const std::string report = ::testing::internal::GetCapturedStderr();
  ::chmod(folder.c_str(), 0700);
  // Root may rename in spite of the folder's mode, and then setAside is the correct answer, so the
  // case cannot be tested.
  if (::geteuid() == 0 && load.status == StoreLoad::Status::setAside) GTEST_SKIP() << "root renames in a 0500 folder";
  EXPECT_EQ(load.status, StoreLoad::Status::kept);
  EXPECT_FALSE(load.writable);
  EXPECT_NE(load.problem.find("defaults.json"), std::string::npos);
  EXPECT_NE(report.find("could not move"), std::string::npos) << report;
  EXPECT_TRUE(stdfs::exists(folder / "defaults.json"));
}

TEST_F(StoreFileTest, SetAsideReportsAndNeverOverwritesAnEarlierCopy) {
  const stdfs::path path = dir / "ledger.json";
  ASSERT_FALSE(writeAtomically(path, "one"));
  ::testing::internal::CaptureStderr();
  const auto first = setAsideDamaged(path, "spend ledger", "not valid JSON");
  // The first move emptied the path, so this writes a new file. The second move follows at once,
  // and a time stamp alone might not tell the two names apart.
  ASSERT_FALSE(writeAtomically(path, "two"));
  const auto second = setAsideDamaged(path, "spend ledger", "not valid JSON");
  const std::string report = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(readFile(*first), "one");
  EXPECT_EQ(readFile(*second), "two");
  // Compares the whole output, so an extra line or a changed word fails as well as a missing path.
  EXPECT_EQ(report, "Kestro: spend ledger: not valid JSON; moved " + path.string() + " aside to " + first->string() +
                        "\nKestro: spend ledger: not valid JSON; moved " + path.string() + " aside to " +
                        second->string() + "\n");
}

TEST_F(StoreFileTest, AppendStartsANewLineAfterALineCutShort) {
  const stdfs::path log = dir / "receipts.jsonl";
  // The returned optional holds an error, so an empty one, which converts to false, means the line
  // was written.
  ASSERT_FALSE(appendLine(log, "{\"n\":1}"));
  ASSERT_FALSE(appendBytes(log, "{\"n\":2,\"cut"));  // a crash stopped this write
  ASSERT_FALSE(appendLine(log, "{\"n\":3}"));
  ASSERT_FALSE(appendLine(log, "{\"n\":4}"));
  // Record 3 finds the tail "cut" without a line feed and puts one in front of itself; record 4
  // finds a complete line and adds none, so no blank line appears.
  EXPECT_EQ(readFile(log), "{\"n\":1}\n{\"n\":2,\"cut\n{\"n\":3}\n{\"n\":4}\n");
  EXPECT_EQ(modeOf(log), 0600u);
}

TEST_F(StoreFileTest, AppendMovesAnOddFileAsideInsteadOfHanging) {
  for (Odd odd : {Odd::fifo, Odd::folder}) {
    const stdfs::path log = dir / (std::string(describe(odd)) + ".log");
    makeOdd(log, odd);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(appendLine(log, "line")) << describe(odd);
    const std::string report = ::testing::internal::GetCapturedStderr();
    // Holding just the new line shows that a new regular file took the place of the odd one.
    EXPECT_EQ(readFile(log), "line\n") << describe(odd);
    EXPECT_NE(report.find(" aside to "), std::string::npos) << report;
  }
  // A symbolic link is never written through.
  ASSERT_FALSE(writeAtomically(dir / "elsewhere", "secret\n"));
  stdfs::create_symlink(dir / "elsewhere", dir / "debug.log");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(appendLine(dir / "debug.log", "line"));
  ::testing::internal::GetCapturedStderr();
  // The link itself was moved aside, so its former target keeps its content and the line lands in
  // a new file under the link's old name.
  EXPECT_EQ(readFile(dir / "elsewhere"), "secret\n");
  EXPECT_EQ(readFile(dir / "debug.log"), "line\n");
}

TEST_F(StoreFileTest, AppendLeavesAFileItCannotWriteAndReportsItOnce) {
  WithoutFileOverride asUser;
  // Reports are limited to one per path and process, so the path must be one that no earlier test
  // has used; the fresh directory provides that.
  const stdfs::path log = dir / "ask.log";
  makeOdd(log, Odd::unreadable);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(appendLine(log, "one"));
  // The second failure is still returned to the caller; only its report on stderr is held back.
  EXPECT_TRUE(appendLine(log, "two"));
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(report, "Kestro: cannot write " + log.string() + ": Permission denied\n");
  ::chmod(log.c_str(), 0600);
  EXPECT_EQ(readFile(log), "{\"keep\":true}");
}

TEST_F(StoreFileTest, FoldersAreCreatedPrivateWhateverTheUmask) {
  // Under this mask a plain mkdir with 0777 would give 0755, so 0700 below can only come from an
  // explicit mode. The mask belongs to the whole process and is put back afterwards.
  const mode_t old = ::umask(022);
  EXPECT_FALSE(createPrivateDirectories(dir / "a" / "b"));
  ASSERT_FALSE(writeAtomically(dir / "c" / "defaults.json", "{}"));
  ASSERT_FALSE(appendLine(dir / "d" / "receipts.jsonl", "{}"));
  ::umask(old);
  // "a" is checked as well as "a/b", because parents created on the way must be private too.
  for (const char* folder : {"a", "a/b", "c", "d"}) EXPECT_EQ(modeOf(dir / folder), 0700u) << folder;
}

TEST_F(StoreFileTest, OnlyARealDirectoryIsTightened) {
  stdfs::create_directories(dir / "wide");
  ::chmod((dir / "wide").c_str(), 0755);
  stdfs::create_directories(dir / "target");
  ::chmod((dir / "target").c_str(), 0755);
  ASSERT_FALSE(writeAtomically(dir / "outside.txt", "x", FileMode::Default));
  stdfs::create_symlink(dir / "target", dir / "link-to-folder");
  stdfs::create_symlink(dir / "outside.txt", dir / "link-to-file");

  EXPECT_FALSE(ensurePrivateDirectory(dir / "new" / "Kestro"));
  EXPECT_EQ(modeOf(dir / "new" / "Kestro"), 0700u);
  EXPECT_FALSE(ensurePrivateDirectory(dir / "wide"));
  EXPECT_EQ(modeOf(dir / "wide"), 0700u);

  const std::vector<std::pair<const char*, const char*>> refused = {
      {"link-to-folder", "symbolic link"}, {"link-to-file", "symbolic link"}, {"outside.txt", "not a folder"}};
  for (const auto& [name, why] : refused) {
    const auto problem = ensurePrivateDirectory(dir / name);
    ASSERT_TRUE(problem) << name;
    EXPECT_NE(problem->find(why), std::string::npos) << *problem;
    EXPECT_NE(problem->find((dir / name).string()), std::string::npos) << *problem;
  }
  // chmod follows symbolic links, so tightening through the link would have turned this 0755 into
  // 0700.
  EXPECT_EQ(modeOf(dir / "target"), 0755u);
  EXPECT_EQ(modeOf(dir / "outside.txt"), 0644u);
}

TEST_F(StoreFileTest, LeftoversOfDeadWritersAreRemovedAndLiveOnesKept) {
  const stdfs::path file = dir / "ledger.json";
  ASSERT_FALSE(writeAtomically(file, "kept"));
  // Writers killed in the middle of their work, 2 MB each.
  const std::string big(2 << 20, 'x');
  int leftovers = 0;
  for (int kill = 0; kill < 12; ++kill) {
    // The child sends one byte once it runs, and the parent waits for it, so the kill cannot
    // arrive before the child has started.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      (void)::write(ready[1], "r", 1);
      // The child loops until it is killed and so never returns into the test framework's code.
      for (;;) (void)writeAtomically(dir / "big.json", big);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  // The moment of the kill decides whether a temporary remains, so they are counted, not assumed.
  // This has to happen before the look-alikes below are created.
  for (const auto& entry : stdfs::directory_iterator(dir))
    if (entry.path().filename().string().find(".kestro-tmp-") != std::string::npos) ++leftovers;

  // A temporary a living writer holds, one of the naming of earlier versions, and files that only
  // look similar.
  const stdfs::path live = dir / "defaults.json.kestro-tmp-abcdef0123";
  const int liveFd = ::open(live.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(liveFd, 0);
  // A flock belongs to the open file description, so another open of this file conflicts with it
  // even within the same process. Closing liveFd early would make the file look abandoned.
  ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
  ASSERT_FALSE(writeAtomically(dir / "old.json.k3j5h6g7f8.tmp", "x"));
  ASSERT_FALSE(writeAtomically(dir / "notes.tmp", "x"));
  ASSERT_FALSE(writeAtomically(dir / "a.kestro-tmp-SHOUTING12", "x"));

  // The extra one is old.json.k3j5h6g7f8.tmp, the only file planted below the count that is
  // missing from the expected names.
  EXPECT_EQ(removeWriterLeftovers(dir), static_cast<std::size_t>(leftovers) + 1);
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"a.kestro-tmp-SHOUTING12", "defaults.json.kestro-tmp-abcdef0123",
                                       "ledger.json", "notes.tmp"};
  // big.json exists only if some child finished a write before it was killed. Its sorted place is
  // right after "a.kestro-tmp-SHOUTING12"; directory order is unspecified, hence the sort above.
  if (stdfs::exists(dir / "big.json")) expected.insert(expected.begin() + 1, "big.json");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(readFile(file), "kept");
  ::close(liveFd);
}

}  // namespace
}  // namespace kestro::fs
