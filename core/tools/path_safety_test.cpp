#include "core/tools/path_safety.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace kestro {
namespace {

namespace stdfs = std::filesystem;
using namespace PathSafety;
using R = ScreenshotPathRejection;

TEST(PathSafety, IsInsideHomeComparesText) {
  struct Case {
    const char* path;
    bool inside;
  };
  const Case cases[] = {
      {"~/Documents/a.txt", true},
      {"/home/ann", true},
      {"~", true},
      {"/home/ann/", true},
      {"/home/ann/../bob/x", false},
      {"~/../bob", false},
      {"/home/annex", false},
      {"/home/annex/a", false},
      {"/home/ann/./a/../b", true},
      {"Documents/a.txt", false},  // relative: no working folder in core
      {"~bob/x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isInsideHome(c.path, "/home/ann"), c.inside) << c.path;
    EXPECT_EQ(isInsideHome(c.path, "/home/ann/"), c.inside) << c.path << " (home with slash)";
  }
  EXPECT_FALSE(isInsideHome("/etc/passwd", ""));
  EXPECT_FALSE(isInsideHome("/etc/passwd", "relative/home"));
}

// A temporary home folder with links in it, next to a folder outside it.
class PathSafetyOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (stdfs::temp_directory_path() / "kestro-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = stdfs::canonical(pattern);
    home_ = (root_ / "ann").string();
    outside_ = (root_ / "outside").string();
    stdfs::create_directories(home_ + "/Documents");
    stdfs::create_directories(outside_);
    std::ofstream(home_ + "/Documents/a.txt") << "a";
    std::ofstream(outside_ + "/secret") << "s";
    stdfs::create_directory_symlink(outside_, home_ + "/Linked");        // absolute, leaves home
    stdfs::create_directory_symlink("../outside", home_ + "/Relative");  // relative, leaves home
    stdfs::create_directory_symlink(home_ + "/Documents", home_ + "/Docs");  // stays inside
    stdfs::create_symlink(home_ + "/Loop", home_ + "/Loop");
    stdfs::create_symlink(outside_ + "/missing.png", home_ + "/dangling.png");
    stdfs::create_directory_symlink(home_, (root_ / "homelink").string());
  }
  void TearDown() override {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }

  stdfs::path root_;
  std::string home_;
  std::string outside_;
};

TEST_F(PathSafetyOnDisk, ResolvedFormFollowsLinksAndRealParents) {
  struct Case {
    std::string path;
    bool lexical;
    bool resolved;
  };
  const std::vector<Case> cases = {
      {"~/Documents/a.txt", true, true},
      {"~", true, true},
      {home_, true, true},
      {"~/new/folder/file.txt", true, true},
      {"~/Documents/../Documents/a.txt", true, true},
      {"~/Docs/a.txt", true, true},
      {"~/Linked/secret", true, false},
      {"~/Linked", true, false},
      {"~/Relative/secret", true, false},
      {"~/Linked/../ann/Documents/a.txt", true, true},  // ".." from the link's real parent
      {"~/Linked/../x", true, false},
      {"~/missing/../Linked/secret", true, false},
      {"~/Documents/a.txt/../../Linked/secret", true, false},
      {"~/../outside/secret", false, false},
      {"~/Loop/x", true, false},  // a link loop cannot be resolved: refused
      {(root_ / "homelink" / "Documents" / "a.txt").string(), false, true},
      {"Documents/a.txt", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isInsideHome(c.path, home_), c.lexical) << c.path;
    EXPECT_EQ(isInsideHomeResolved(c.path, home_), c.resolved) << c.path;
  }
  // A home folder given through a link is resolved too.
  const std::string linkedHome = (root_ / "homelink").string();
  EXPECT_TRUE(isInsideHomeResolved(home_ + "/Documents/a.txt", linkedHome));
  EXPECT_FALSE(isInsideHomeResolved(linkedHome + "/Linked/secret", linkedHome));

  EXPECT_EQ(resolvedPath("~/Relative/secret", home_), outside_ + "/secret");
  EXPECT_EQ(resolvedPath("~/Docs/../x/./y", home_), home_ + "/x/y");
  EXPECT_EQ(resolvedPath("/", home_), "/");
  EXPECT_EQ(resolvedPath("~/Loop", home_), std::nullopt);
}

TEST_F(PathSafetyOnDisk, DefaultFileTestsDoNotFollowTheLastLink) {
  EXPECT_TRUE(defaultIsSymlink(home_ + "/Linked"));
  EXPECT_TRUE(defaultIsSymlink(home_ + "/dangling.png"));
  EXPECT_FALSE(defaultIsSymlink(home_ + "/Documents"));
  EXPECT_FALSE(defaultIsSymlink(home_ + "/nothing"));
  EXPECT_TRUE(defaultFileExists(home_ + "/dangling.png"));
  EXPECT_FALSE(defaultFileExists(home_ + "/nothing.png"));

  struct Case {
    std::string path;
    std::optional<R> rejection;
  };
  const std::vector<Case> cases = {
      {"~/shot.png", std::nullopt},
      {"~/Documents/new/shot.PNG", std::nullopt},
      {"~/Documents/a.txt", R::notPNGExtension},
      {"~/dangling.png", R::existsAtPath},  // writing would go through the link
      {"~/Linked/shot.png", R::symlinkAtPath},
      {"~/Linked/sub/shot.png", R::symlinkAtPath},
      {"~/Linked/../ann/shot.png", R::symlinkAtPath},
      {"~/Docs/shot.png", R::symlinkAtPath},
      {"~/Relative/../ann/Documents/x.png", R::symlinkAtPath},
      {"~/x/../Linked/shot.png", R::symlinkAtPath},  // x does not exist yet
      {"/tmp/a.png", R::notUnderHome},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validateScreenshotDestination(c.path, home_), c.rejection) << c.path;
  }
}

TEST(PathSafety, ScreenshotRulesInOrderWithInjectedTests) {
  const std::string home = "/home/ann";
  std::set<std::string> existing = {"/home/ann/Desktop/a.png"};
  std::set<std::string> links = {"/home/ann/Linked"};
  std::vector<std::string> asked;
  const PathTest exists = [&](const std::string& p) { return existing.contains(p); };
  const PathTest isLink = [&](const std::string& p) {
    asked.push_back(p);
    return links.contains(p);
  };
  struct Case {
    const char* path;
    std::optional<R> rejection;
    std::vector<std::string> linkTests;
  };
  const std::vector<Case> cases = {
      {"/tmp/shot.JPG", R::notPNGExtension, {}},  // the extension is tested first
      {"~/Desktop/shot.JPG", R::notPNGExtension, {}},
      {"/tmp/a.png", R::notUnderHome, {}},
      {"~/Desktop/a.png", R::existsAtPath, {}},
      {"~/a.png", std::nullopt, {}},
      {"~/Desktop/b.Png", std::nullopt, {"/home/ann/Desktop"}},
      {"~/Linked/Sub/a.png", R::symlinkAtPath, {"/home/ann/Linked/Sub", "/home/ann/Linked"}},
      {"/home/ann/a/b/c.png", std::nullopt, {"/home/ann/a/b", "/home/ann/a"}},
      {"~/x/../Linked/a.png",
       R::symlinkAtPath,
       {"/home/ann/x/../Linked", "/home/ann/x/..", "/home/ann/x", "/home/ann/Linked"}},
  };
  for (const auto& c : cases) {
    asked.clear();
    EXPECT_EQ(validateScreenshotDestination(c.path, home, exists, isLink), c.rejection) << c.path;
    EXPECT_EQ(asked, c.linkTests) << c.path;
  }
  EXPECT_EQ(message(R::notUnderHome, "x"),
            "take_screenshot won't write outside your home directory.");
  EXPECT_EQ(message(R::existsAtPath, "~/a.png"),
            "take_screenshot won't overwrite an existing file: ~/a.png.");
  EXPECT_EQ(message(R::notPNGExtension, "x"), "take_screenshot 'path' must end in .png.");
  EXPECT_EQ(message(R::symlinkAtPath, "~/L/a.png"),
            "take_screenshot won't follow symlinks under ~/L/a.png.");
}

TEST(PathSafety, AppNames) {
  for (const char* name : {"Safari", " Notes ", "Visual Studio Code", "\u00C9diteur"}) {
    EXPECT_TRUE(isValidAppName(name)) << name;
  }
  for (std::string name :
       {std::string(""), std::string("  \n"), std::string("../Safari"), std::string("Safari\nrm"),
        std::string("Safari\rx"), std::string("Saf\0ari", 7)}) {
    EXPECT_FALSE(isValidAppName(name)) << name;
  }
}

TEST(PathSafety, ClipboardCapKeepsWholeCodePoints) {
  struct Case {
    std::string text;
    std::size_t cap;
    std::string expected;
  };
  std::string manyAccents;
  for (int i = 0; i < 70000; ++i) manyAccents += "\u00E9";
  const std::vector<Case> cases = {
      {"ab", 0, ""},
      {"a\u00E9", 2, "a"},
      {"a\u00E9", 3, "a\u00E9"},
      {"\xF0\x9F\x98\x80"
       "x",
       3, ""},                     // a 4-byte emoji is not split
      {"e\u0301x", 3, "e\u0301"},  // a combining mark may be separated later
      {"e\u0301x", 1, "e"},
      {std::string(65537, 'a'), clipboardSizeCapBytes, std::string(65536, 'a')},
      {"a\xFF"
       "bc",
       3,
       "a\uFFFD"
       "b"},  // bad bytes in the kept part are repaired
  };
  for (const auto& c : cases) EXPECT_EQ(clampClipboardText(c.text, c.cap), c.expected);
  const std::string clamped = clampClipboardText(manyAccents, clipboardSizeCapBytes);
  EXPECT_EQ(clamped, manyAccents.substr(0, 65536));
  EXPECT_EQ(clamped.size() / 2, 32768u);
}

}  // namespace
}  // namespace kestro
