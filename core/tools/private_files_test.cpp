#include "core/tools/private_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace kestro {
namespace {

namespace stdfs = std::filesystem;
using PrivateFiles::Kind;

// A home folder with Kestro's folders in it and ~/.ssh a link to a folder elsewhere in the home.
class PrivateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (stdfs::temp_directory_path() / "kestro-private-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home = stdfs::canonical(pattern).string();
    stdfs::create_directories(home + "/dotfiles/ssh");
    stdfs::create_directory_symlink(home + "/dotfiles/ssh", home + "/.ssh");
    places = {home, {home + "/.local/share/Kestro", home + "/.config/Kestro"}, {home + "/.local/share/Kestro/Projects"},
              {"/run/user/1000/kestro-realtime.log"}};
  }
  void TearDown() override {
    std::error_code ec;
    stdfs::remove_all(home, ec);
  }
  std::string home;
  PrivateFiles::Places places;
};

TEST_F(PrivateFilesTest, CredentialsProfilesAndKestrosOwnFilesArePrivate) {
  struct Case {
    std::string path;  // below the home folder, or absolute
    std::optional<Kind> kind;
  };
  const Case cases[] = {
      {"/.ssh/id_ed25519", Kind::credentials},
      {"/dotfiles/ssh/id_ed25519", Kind::credentials},  // where the link ~/.ssh leads
      {"/.git-credentials", Kind::credentials},
      {"/.config/git/credentials", Kind::credentials},
      {"/.npmrc", Kind::credentials},
      {"/.password-store/bank.gpg", Kind::credentials},
      {"/.pki/nssdb/pkcs11.txt", Kind::credentials},
      {"/.Xauthority", Kind::credentials},
      {"/.mozilla/firefox/x.default/logins.json", Kind::credentials},
      {"/snap/firefox/common/.mozilla/firefox/x.default/logins.json", Kind::credentials},
      {"/snap/chromium/common/chromium/Default/Login Data", Kind::credentials},
      {"/.var/app/org.mozilla.firefox/.mozilla/firefox/x/logins.json", Kind::credentials},
      {"/.config/Signal/config.json", Kind::credentials},
      {"/.local/share/Kestro/interrupted-threads.json", Kind::kestro},
      {"/.local/share/Kestro/memory.sqlite", Kind::kestro},
      {"/.local/share/Kestro/mcp-servers.json", Kind::kestro},
      {"/.local/share/Kestro/receipts.jsonl", Kind::kestro},
      {"/.local/share/Kestro/transcript.jsonl", Kind::kestro},
      {"/.config/Kestro/defaults.json", Kind::kestro},
      {"/.local/share/Kestro", Kind::kestro},
      {"/run/user/1000/kestro-realtime.log", Kind::kestro},
      // The agent's projects are the user's results.
      {"/.local/share/Kestro/Projects/site/index.html", std::nullopt},
      {"/.local/share/Kestro/Projects-old/x.txt", Kind::kestro},
      {"/.local/share/Kestro/Projects/site/.env", Kind::hidden},  // hidden inside a project
      // Whatever is hidden in the home folder, named by no list: settings, credentials, caches.
      {"/.sshx/notes.txt", Kind::hidden},
      {"/.config/gh-notes.md", Kind::hidden},
      {"/.config/sops/age/keys.txt", Kind::hidden},
      {"/.kaggle/kaggle.json", Kind::hidden},
      {"/.databrickscfg", Kind::hidden},
      {"/Documents/.env", Kind::hidden},
      {"/dotfiles/.config/tool/token", Kind::hidden},
      {"/Documents/report.docx", std::nullopt},
      {"/Documents/v1.2/notes.md", std::nullopt},
      {"/Documents/report.", std::nullopt},
      {"/snapshots/a.txt", std::nullopt},
      {"/etc/hosts", std::nullopt},
      {"/tmp/.X11-unix/X0", std::nullopt},  // hidden, but outside the home folder
  };
  for (const Case& c : cases) {
    const bool outside = c.path.rfind("/run/", 0) == 0 || c.path.rfind("/tmp/", 0) == 0 || c.path == "/etc/hosts";
    const std::string path = outside ? c.path : home + c.path;
    EXPECT_EQ(PrivateFiles::classify(path, places), c.kind) << c.path;
  }
  // A home of "/" (no home folder known) still names its entries.
  EXPECT_EQ(PrivateFiles::classify("/.ssh/id_rsa", {"/", {}, {}, {}}), Kind::credentials);
  EXPECT_EQ(PrivateFiles::classify(home + "/.ssh/id_rsa", {"", {}, {}, {}}), std::nullopt);
}

// The hidden rule holds for the path as asked for and at its real location, and for a home
// folder known by a link to it.
TEST_F(PrivateFilesTest, HiddenAsAskedForOrWhereItLeads) {
  stdfs::create_directories(home + "/cfg");
  stdfs::create_directory_symlink(home + "/cfg", home + "/.cfg");
  stdfs::create_directory_symlink(home, home + "/self");
  EXPECT_EQ(PrivateFiles::classify(home + "/cfg/token.json", places, home + "/.cfg/token.json"), Kind::hidden);
  EXPECT_EQ(PrivateFiles::classify(home + "/cfg/token.json", places, home + "/Documents/../.cfg/token.json"),
            Kind::hidden);
  EXPECT_EQ(PrivateFiles::classify(home + "/.cfg/token.json", places, home + "/Documents/token.json"), Kind::hidden);
  EXPECT_EQ(PrivateFiles::classify(home + "/cfg/token.json", places, home + "/cfg/token.json"), std::nullopt);
  PrivateFiles::Places linked = places;
  linked.home = home + "/self";
  EXPECT_EQ(PrivateFiles::classify(home + "/.kaggle/kaggle.json", linked), Kind::hidden);
  EXPECT_EQ(PrivateFiles::classify(home + "/Documents/a.txt", linked), std::nullopt);
}

TEST_F(PrivateFilesTest, ThisProcessesPlacesFollowTheSupportFolderRules) {
  const char* saved = std::getenv("KESTRO_HOME");
  const std::string kept = saved ? saved : "";
  ::setenv("KESTRO_HOME", (home + "/kestro").c_str(), 1);
  const PrivateFiles::Places mine = PrivateFiles::thisProcess();
  EXPECT_EQ(mine.kestroFolders, std::vector<std::string>{home + "/kestro"});
  EXPECT_EQ(mine.outputFolders, std::vector<std::string>{home + "/kestro/Projects"});
  EXPECT_EQ(PrivateFiles::classify(home + "/kestro/defaults.json", mine), Kind::kestro);
  if (saved) ::setenv("KESTRO_HOME", kept.c_str(), 1);
  else ::unsetenv("KESTRO_HOME");
}

}  // namespace
}  // namespace kestro
