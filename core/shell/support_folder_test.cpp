/*
 * Tests the path rules on given values, then start-up's handling of real folders. The start-up
 * tests point the environment variables into a fresh temporary directory, run
 * prepareStartupFolders(), and inspect the modes and files it leaves. ScopedEnv undoes the
 * environment changes, including a HOME that the code under test set itself.
 */
#include "core/shell/support_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/fs/atomic_file.h"

namespace kestro {
namespace {

namespace stdfs = std::filesystem;

TEST(SupportFolderPath, FollowsTheOverrideThenXdgThenHome) {
  struct Case {
    SupportFolderEnv env;
    std::string support;
    std::string config;
  };
  const std::string nowhere = std::string(noHomeFolder) + "/Kestro";
  // The values in each row are KESTRO_HOME, XDG_DATA_HOME, the home folder and XDG_CONFIG_HOME, in
  // that order. The last row shows the two answers are independent: data has its XDG folder while
  // configuration has nowhere to go.
  const Case cases[] = {
      {{"/k", "/x", "/home/u", "/c"}, "/k", "/k"},
      {{"", "/x", "/home/u", "/c"}, "/x/Kestro", "/c/Kestro"},
      {{std::nullopt, "relative", "/home/u", "relative"}, "/home/u/.local/share/Kestro", "/home/u/.config/Kestro"},
      {{std::nullopt, std::nullopt, "/home/u", std::nullopt}, "/home/u/.local/share/Kestro", "/home/u/.config/Kestro"},
      // Without a home nothing falls back to a shared folder such as /tmp.
      {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, nowhere, nowhere},
      {{std::nullopt, "/x", "", std::nullopt}, "/x/Kestro", nowhere},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(supportFolderPath(c.env).string(), c.support);
    EXPECT_EQ(configFolderPath(c.env).string(), c.config);
  }
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied before the change, because setenv and unsetenv may invalidate the
    // pointer getenv returned.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    // Undone newest first, so a variable set twice ends at its original value: the second entry
    // restores the first setting, then the first entry restores what was there before the test.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class StartupFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
    std::string pattern = (stdfs::temp_directory_path() / "kestro-start-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { stdfs::remove_all(dir); }
  // Reads the mode of the entry itself, not of a link's target, and keeps the set-id and sticky
  // bits so that a stray one fails the comparison.
  static mode_t modeOf(const stdfs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  stdfs::path dir;
  ScopedEnv env;
};

TEST_F(StartupFolders, TakesHomeFromThePasswordDatabaseWhenHomeIsUnset) {
  // Going through env matters even for unsetting: it records HOME, which prepareStartupFolders()
  // then overwrites.
  env.set("HOME", nullptr);
  env.set("KESTRO_HOME", nullptr);
  // Both XDG folders lie in the temporary directory, so the test makes nothing in the user's real
  // home.
  env.set("XDG_DATA_HOME", (dir / "data").c_str());
  env.set("XDG_CONFIG_HOME", (dir / "config").c_str());
  ASSERT_EQ(prepareStartupFolders(), std::nullopt);
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(std::getenv("HOME"), nullptr);
  EXPECT_STREQ(std::getenv("HOME"), entry->pw_dir);
  EXPECT_EQ(homeFolder(), stdfs::path(entry->pw_dir));
  EXPECT_EQ(supportFolder(), dir / "data" / "Kestro");
  EXPECT_EQ(configFolder(), dir / "config" / "Kestro");
  EXPECT_EQ(modeOf(dir / "data" / "Kestro"), 0700u);
  EXPECT_EQ(modeOf(dir / "config" / "Kestro"), 0700u);
}

TEST_F(StartupFolders, TightensARealFolderAndRemovesLeftovers) {
  const stdfs::path home = dir / "home";
  stdfs::create_directories(home);
  ::chmod(home.c_str(), 0755);
  // writeAtomically answers a problem or nothing, so false means the write succeeded. This name
  // plays the temporary file of a writer that died; the plain defaults.json beside it must
  // survive.
  ASSERT_FALSE(fs::writeAtomically(home / "defaults.json.kestro-tmp-0123456789", "half"));
  ASSERT_FALSE(fs::writeAtomically(home / "defaults.json", "{}"));
  env.set("KESTRO_HOME", home.c_str());
  ASSERT_EQ(prepareStartupFolders(), std::nullopt);
  EXPECT_EQ(modeOf(home), 0700u);
  EXPECT_FALSE(stdfs::exists(home / "defaults.json.kestro-tmp-0123456789"));
  EXPECT_TRUE(stdfs::exists(home / "defaults.json"));
}

TEST_F(StartupFolders, RefusesALinkOrAFileInPlaceOfTheFolderWithoutTouchingIt) {
  const stdfs::path outside = dir / "outside.txt";
  ASSERT_FALSE(fs::writeAtomically(outside, "mine", fs::FileMode::Default));
  stdfs::create_symlink(outside, dir / "link");
  // First a link to the file, then the file itself. The message must name the place as configured,
  // so for the link it gives the link's own path.
  for (const stdfs::path& place : {dir / "link", outside}) {
    env.set("KESTRO_HOME", place.c_str());
    const auto problem = prepareStartupFolders();
    ASSERT_TRUE(problem) << place;
    EXPECT_NE(problem->find(place.string()), std::string::npos) << *problem;
    // Still 0644: had the link been followed or the file tightened, the mode would have changed.
    EXPECT_EQ(modeOf(outside), 0644u);
  }
}

}  // namespace
}  // namespace kestro
