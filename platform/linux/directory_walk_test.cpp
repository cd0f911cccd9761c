/*
 * Checks the name search on a small real folder tree, first by calling the walk directly and then
 * through the search service that runs it on another thread, and after that checks the Qt
 * clipboard. The walk tests share a fixture that builds the tree before each test and deletes it
 * afterwards. The clipboard tests need no files, but each one makes sure of a core application
 * before it creates the clipboard.
 */
#include "platform/clipboard.h"
#include "platform/file_search.h"
#include "platform/linux/directory_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/testing/event_loop.h"

namespace kestro::platform {
namespace {

namespace fs = std::filesystem;

class DirectoryWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name make the folder unique, so test processes running side by
    // side do not delete each other's tree.
    root = fs::temp_directory_path() / ("kestro-walk-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left, since a stray file would
    // change the counts.
    fs::remove_all(root);
    fs::create_directories(root / "Documents" / "Reports");
    fs::create_directories(root / ".cache");
    fs::create_directories(root / "outside");
    touch("Q3 Budget.xlsx");
    touch("Documents/Reports/q3 budget final.pdf");
    touch("Documents/budget-q2.pdf");
    touch(".cache/q3 budget copy.xlsx");      // hidden folder: not searched
    touch(".q3 budget.xlsx");                 // hidden file: not listed
    touch("outside/q3 budget elsewhere.txt");
    touch("-rf notes.txt");
    touch("ÉTÉ Photos q3 budget.txt");
    fs::create_directory_symlink(root / "outside", root / "Documents" / "link-to-outside");
    fs::create_symlink(root / "Q3 Budget.xlsx", root / "q3 budget link.xlsx");
  }
  void TearDown() override { fs::remove_all(root); }
  void touch(const std::string& relative) { std::ofstream(root / relative) << "x"; }
  // Cuts the temporary root off each path, so expectations can be written relative to the tree.
  std::vector<std::string> names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(fs::path(p).lexically_relative(root).string());
    return out;
  }
  fs::path root;
};

TEST_F(DirectoryWalkTest, BreadthFirstEveryWordSkippingHiddenAndLinks) {
  const auto result = walkForNames(root.string(), nameSearchWords("  q3   BUDGET "), {});
  auto found = names(result.paths);
  // Nearest folders first; within a folder the order readdir gives.
  ASSERT_EQ(found.size(), 4u);
  // Only the first two share a folder, so only their order is open. Sorting by bytes puts "Q"
  // before the multi-byte "É"; the other two stay unsorted because their places prove the order by
  // depth.
  std::sort(found.begin(), found.begin() + 2);
  EXPECT_EQ(found[0], "Q3 Budget.xlsx");
  EXPECT_EQ(found[1], "ÉTÉ Photos q3 budget.txt");
  EXPECT_EQ(found[2], "outside/q3 budget elsewhere.txt");
  EXPECT_EQ(found[3], "Documents/Reports/q3 budget final.pdf");
  EXPECT_EQ(result.matches, 4u);
  EXPECT_FALSE(result.stopped);

  EXPECT_EQ(names(walkForNames(root.string(), nameSearchWords("-rf"), {}).paths),
            std::vector<std::string>{"-rf notes.txt"});
  // Lower-case "été" must find "ÉTÉ", so ignoring case has to work beyond ASCII.
  EXPECT_EQ(names(walkForNames(root.string(), nameSearchWords("été"), {}).paths),
            std::vector<std::string>{"ÉTÉ Photos q3 budget.txt"});
  // A blank query yields no words and must match nothing rather than every file.
  EXPECT_TRUE(walkForNames(root.string(), nameSearchWords("   "), {}).paths.empty());
}

TEST_F(DirectoryWalkTest, StopsWhenToldAndKeepsWhatItFound) {
  for (int i = 0; i < 600; ++i) touch("note " + std::to_string(i) + ".txt");
  int asked = 0;
  // The first question is answered with false and the second with true, so the walk ends part of
  // the way through the 600 notes, with some found and some not.
  const auto result = walkForNames(root.string(), nameSearchWords("note"), [&] { return ++asked >= 2; });
  EXPECT_TRUE(result.stopped);
  EXPECT_GT(result.paths.size(), 0u);
  EXPECT_LT(result.paths.size(), 600u);

  // The cap limits the paths that are kept, not the count: 10 are returned while all 601 matches
  // are counted.
  const auto capped = walkForNames(root.string(), nameSearchWords("note"), {}, 10);
  EXPECT_EQ(capped.paths.size(), 10u);
  EXPECT_EQ(capped.matches, 601u);  // and "-rf notes.txt"
}

TEST_F(DirectoryWalkTest, TheSearchServiceWalksOffTheCallersThread) {
  testing::ensureCoreApplication();
  auto search = makeDirectoryWalkFileSearch();
  const auto result = testing::runTask(search->search({"budget final", root.string(), std::chrono::seconds(8)}));
  EXPECT_EQ(names(result.paths), std::vector<std::string>{"Documents/Reports/q3 budget final.pdf"});
  EXPECT_EQ(result.totalMatches, 1u);
  EXPECT_FALSE(result.timedOut);

  // Told to stop (its tool was cancelled), it stops at its next check as if its time were up.
  for (int i = 0; i < 600; ++i) touch("note " + std::to_string(i) + ".txt");
  // The flag is already raised when the search starts, so the walk ends at its first check, long
  // before the eight seconds are over.
  auto stop = std::make_shared<std::atomic<bool>>(true);
  const auto stopped = testing::runTask(search->search({"note", root.string(), std::chrono::seconds(8), stop}));
  EXPECT_TRUE(stopped.timedOut);
  EXPECT_LT(stopped.paths.size(), 600u);
}

TEST(QtClipboard, ReplacesTheTextOnTheApplicationsClipboard) {
  testing::ensureCoreApplication();
  auto clipboard = makeQtClipboard();
  ASSERT_TRUE(clipboard->setText("first"));
  // The second text has characters outside ASCII, so the round trip also checks the encoding.
  ASSERT_TRUE(clipboard->setText("zweite — ✓"));
  EXPECT_EQ(clipboard->text(), "zweite — ✓");
}

TEST(QtClipboard, LendsItselfForAPictureAndGivesEveryFormatBack) {
  testing::ensureCoreApplication();
  auto clipboard = makeQtClipboard();
  // The length is given explicitly: eight bytes up to the second line break and eleven of text
  // make 19.
  const std::string png("\x89PNG\r\n\x1a\n-not-really", 19);
  // What the user had copied: a text and a picture together, as a browser copies an image.
  ASSERT_TRUE(clipboard->restore({{{"text/plain", "caption"}, {"image/png", png}, {"text/html", "<img>"}}}));
  const Clipboard::Snapshot before = clipboard->snapshot();
  ASSERT_FALSE(before.empty());

  // Setting a picture replaces every earlier format, so the text reads as absent, not as an empty
  // string.
  ASSERT_TRUE(clipboard->setPNG("figure bytes"));
  EXPECT_EQ(clipboard->text(), std::nullopt);
  EXPECT_EQ(clipboard->snapshot().formats,
            (std::vector<std::pair<std::string, std::string>>{{"image/png", "figure bytes"}}));

  ASSERT_TRUE(clipboard->restore(before));
  EXPECT_EQ(clipboard->snapshot(), before);
  EXPECT_EQ(clipboard->text(), "caption");
  // Looks for the original bytes themselves: comparing with the earlier snapshot alone would not
  // notice a picture that this snapshot had already lost.
  bool picture = false;
  for (const auto& [type, bytes] : clipboard->snapshot().formats) picture |= type == "image/png" && bytes == png;
  EXPECT_TRUE(picture);

  // Restoring an empty snapshot must leave the clipboard empty, not keep the old content.
  ASSERT_TRUE(clipboard->restore({}));
  EXPECT_TRUE(clipboard->snapshot().empty());
}

}  // namespace
}  // namespace kestro::platform
