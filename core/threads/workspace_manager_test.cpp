/*
 * Drives the workspace functions against real folders on disk and compares the sentences and file
 * bytes they give back. Every test starts with its own temporary base folder, whose Projects child
 * is the root, so a sibling of Projects lies outside every project yet is still removed
 * afterwards. Fixture helpers plant and inspect files directly, without going through the
 * functions under test. Sentences are compared whole, so rewording an error or changing the
 * listing format fails here.
 */
#include "core/threads/workspace_manager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "core/text/text.h"
#include "core/tools/tool_output_budget.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using WorkspaceManager::WorkspaceError;

class WorkspaceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, which is why the template sits in a mutable
    // string and the same string is the folder's path afterwards.
    std::string pattern = (fs::temp_directory_path() / "kestro-projects-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    // The root is only named here; the first projectDirectory call has to create it along with the
    // project folder.
    root_ = base_ / "Projects";
  }
  void TearDown() override { fs::remove_all(base_); }

  // ASSERT macros need a function returning void, so a failure is recorded with EXPECT and an
  // empty path is handed back.
  fs::path project(std::string_view name) {
    auto made = WorkspaceManager::projectDirectory(name, root_);
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().description());
    return made.ok() ? *made : fs::path();
  }
  // A file that can't be opened comes back as an empty string, so comparing with non-empty text
  // also shows that the file exists.
  static std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The stream is a temporary, closed at the end of its statement, so the content is on file when
  // put returns.
  static void put(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  fs::path base_;
  fs::path root_;
};

TEST_F(WorkspaceManagerTest, NamesBecomeFoldersAndPathsStayInside) {
  EXPECT_EQ(project("My Site 2"), root_ / "my-site-2");
  EXPECT_TRUE(fs::is_directory(root_ / "my-site-2"));
  // Nothing in this name survives as a slug, and the sentence quotes it as passed, outer spaces
  // included.
  auto refused = WorkspaceManager::projectDirectory(" ** ", root_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().description(),
            "' ** ' isn't a usable project name \u2014 use a short name with letters, numbers, dashes.");

  const fs::path site = project("site");
  // The last path goes down one folder and up two, so it leaves the project even though it doesn't
  // start with dots.
  for (std::string path : {"../x", "/etc", "~", "", "a/../../b"}) {
    auto written = WorkspaceManager::write("x", path, site);
    ASSERT_FALSE(written.ok()) << path;
    EXPECT_EQ(written.error().description(),
              "'" + path +
                  "' resolves outside the project folder. Use a relative path inside the project (e.g. 'index.html' or "
                  "'src/app.js').");
  }
  // These stay inside the project but name its own folder, so they get a different sentence from
  // the escaping paths.
  for (std::string path : {".", "./"}) {
    auto written = WorkspaceManager::write("x", path, site);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().description(), "Pass a file path, not the project folder itself.");
  }
  // Also shows that the refused writes left no visible entry, such as the folder 'a' from the last
  // escaping path.
  EXPECT_EQ(WorkspaceManager::read(".", site).value(), "(empty project)");
  EXPECT_EQ(WorkspaceManager::read("nope.txt", site).error().description(), "No file at 'nope.txt' in this project.");
  EXPECT_FALSE(fs::exists(base_ / "x"));
}

TEST_F(WorkspaceManagerTest, WritesReadsAndListsRelativeToTheProject) {
  const fs::path site = project("site");
  auto written = WorkspaceManager::write("console.log(1)", "src/app.js", site);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, site / "src/app.js");
  // Both versions are 14 bytes long, so only the text read back below can show that the second
  // write replaced the first.
  ASSERT_TRUE(WorkspaceManager::write("console.log(2)", "src/app.js", site).ok());
  ASSERT_TRUE(WorkspaceManager::write("<h1>hi</h1>", "index.html", site).ok());
  // A hidden file can be read by name but is missing from the listing checked below.
  ASSERT_TRUE(WorkspaceManager::write("secret", ".env", site).ok());
  EXPECT_EQ(WorkspaceManager::read("src/app.js", site).value(), "console.log(2)");
  EXPECT_EQ(WorkspaceManager::read(".env", site).value(), "secret");

  // Sorting keeps the check independent of the order in which the listing walks the folders.
  std::vector<std::string> lines = text::split(WorkspaceManager::read(".", site).value(), '\n');
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"index.html (11 bytes)", "src/", "src/app.js (14 bytes)"}));
  // Listing a subfolder still gives paths from the project, so a listed path can be passed back to
  // read unchanged.
  EXPECT_EQ(WorkspaceManager::read("src", site).value(), "src/app.js (14 bytes)");

  put(site / "blob.bin", "\xff\xfe\xfd");
  EXPECT_EQ(WorkspaceManager::read("blob.bin", site).value(), "(binary file, 3 bytes \u2014 not shown)");
  // No temporary file is left beside what was written.
  for (const auto& entry : fs::directory_iterator(site / "src")) EXPECT_EQ(entry.path().filename(), "app.js");
}

TEST_F(WorkspaceManagerTest, ListingStopsAtTwoHundredEntries) {
  struct Case {
    int files;
    std::size_t lines;
    bool capLine;
  };
  // Exactly 200 files fit with no cap line; 250 give 200 entries plus the cap line, hence 201.
  for (const Case& c : std::vector<Case>{{200, 200, false}, {250, 201, true}}) {
    const fs::path many = project("many-" + std::to_string(c.files));
    for (int i = 0; i < c.files; ++i) put(many / ("f" + std::to_string(i) + ".txt"), "x");
    const std::string listing = WorkspaceManager::read(".", many).value();
    const std::vector<std::string> lines = text::split(listing, '\n');
    EXPECT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines.back() == "\u2026 (listing capped at 200 entries)", c.capLine);
  }
}

TEST_F(WorkspaceManagerTest, NeverWritesOrReadsThroughALink) {
  const fs::path site = project("site");
  const fs::path outside = base_ / "outside";
  put(outside / "app.js", "outside");
  fs::create_directory_symlink(outside, site / "src");
  // The refusal names the folder that is a link, not the file asked for.
  auto written = WorkspaceManager::write("inside", "src/app.js", site);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().description(), "'src' is a symlink \u2014 refusing to write through it.");
  auto read = WorkspaceManager::read("src/app.js", site);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().description(), "'src' is a symlink \u2014 refusing to read through it.");
  EXPECT_EQ(slurp(outside / "app.js"), "outside");

  // A link in the file's own place is replaced by the file; what it pointed at stays as it was.
  fs::create_symlink(outside / "app.js", site / "linked.js");
  auto refusedRead = WorkspaceManager::read("linked.js", site);
  ASSERT_FALSE(refusedRead.ok());
  EXPECT_EQ(refusedRead.error().description(), "'linked.js' is a symlink \u2014 refusing to read through it.");
  ASSERT_TRUE(WorkspaceManager::write("mine", "linked.js", site).ok());
  // slurp would follow a link, so this check is what shows that the entry itself is now a regular
  // file.
  EXPECT_FALSE(fs::is_symlink(site / "linked.js"));
  EXPECT_EQ(slurp(site / "linked.js"), "mine");
  EXPECT_EQ(slurp(outside / "app.js"), "outside");

  // A project folder that is itself a link is refused.
  fs::create_directory_symlink(outside, root_ / "linked-project");
  // The path is passed directly instead of coming from projectDirectory, so write and read must
  // check the project folder themselves.
  auto intoLinked = WorkspaceManager::write("x", "a.txt", root_ / "linked-project");
  ASSERT_FALSE(intoLinked.ok());
  EXPECT_EQ(intoLinked.error().description(), "'linked-project' is a symlink \u2014 refusing to write through it.");
  // The file really exists behind the link, so the refusal below can't be confused with a missing
  // file.
  put(outside / "b.txt", "outside");
  auto fromLinked = WorkspaceManager::read("b.txt", root_ / "linked-project");
  ASSERT_FALSE(fromLinked.ok());
  EXPECT_EQ(fromLinked.error().description(), "'linked-project' is a symlink \u2014 refusing to read through it.");
}

TEST_F(WorkspaceManagerTest, ReadingInOnePassGivesTheSameTextAsClippingTheWhole) {
  const fs::path site = project("site");
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one cluster
  const std::string accented = "e\xCC\x81";                                                                // one cluster
  std::string lines;
  for (int i = 0; i < 40000; ++i) lines += "line " + std::to_string(i) + " " + family + accented + "\n";
  // Each round adds 18 + 3 + 3 = 24 bytes, so the loop stops after 125,000 rounds at exactly
  // 3,000,000 bytes.
  std::string noBreaks;
  while (noBreaks.size() < 3'000'000) noBreaks += family + accented + "\xE4\xB8\xAD";
  struct Case {
    std::string label;
    std::string text;
  };
  const std::vector<Case> cases{{"short", "h\xC3\xA9llo"},
                                {"exactly the limit", std::string(12000, 'a')},
                                {"one over", std::string(12001, 'a')},
                                {"many lines across blocks", lines},
                                {"no line breaks, no ASCII", noBreaks}};
  for (const Case& c : cases) {
    put(site / "file.txt", c.text);
    // A plain comparison keeps a failure message down to the label, where EXPECT_EQ would print
    // both long texts.
    EXPECT_TRUE(WorkspaceManager::read("file.txt", site).value() == ToolOutputBudget::clip(c.text, 12000)) << c.label;
  }
  // Invalid bytes deep inside a long file still make it binary.
  put(site / "late.bin", std::string(3'000'000, 'a') + "\xff");
  // The bad byte is the very last one, so the text can't be accepted before the whole file has
  // been checked.
  EXPECT_EQ(WorkspaceManager::read("late.bin", site).value(), "(binary file, 3000001 bytes \u2014 not shown)");
}

}  // namespace
}  // namespace kestro
