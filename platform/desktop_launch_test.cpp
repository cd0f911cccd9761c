#include "platform/desktop_launch.h"
#include "platform/process_tree.h"
#include "platform/workspace.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "app/testing/desktop_home.h"
#include "app/testing/event_loop.h"

namespace kestro::platform {
namespace {

namespace fs = std::filesystem;

class PlainWorkspace final : public Workspace {
 public:
  std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
};

// A throwaway home whose desktop entries and default-application list point at a script that
// records what it was asked to open; xdg-open and gio run for real against it. The machine around
// it has browsers that take any address (as x-www-browser pointing at chromium does on a freshly
// set-up machine), so nothing the home does not name may reach them.
class DesktopLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::DesktopHome::toolsPresent())
      GTEST_SKIP() << "xdg-open (xdg-utils) and gio (libglib2.0-bin) are needed to open anything";
    testing::ensureCoreApplication();
    machineBrowsers = fs::temp_directory_path() / ("kestro-machine-browsers-" + std::to_string(::getpid()));
    fs::create_directories(machineBrowsers);
    for (const char* name : {"x-www-browser", "www-browser", "firefox", "chromium"}) {
      std::ofstream(machineBrowsers / name) << "#!/bin/sh\nexit 0\n";
      fs::permissions(machineBrowsers / name, fs::perms::owner_all);
    }
    savedPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (machineBrowsers.string() + ":" + savedPath).c_str(), 1);
    desktop.emplace();
    home = desktop->path();
    desktop->addApplication("kestro-test-browser", "Test Browser", "%u",
                            "MimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n");
    desktop->addApplication("kestro-test-notes", "Notes Deluxe", "launched", "Name[de]=Notizen Deluxe\n");
    desktop->setDefault({"x-scheme-handler/https", "x-scheme-handler/mailto"}, "kestro-test-browser");
  }
  void TearDown() override {
    desktop.reset();
    if (machineBrowsers.empty()) return;
    ::setenv("PATH", savedPath.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(machineBrowsers, ignored);
  }
  std::string opened() { return desktop->opened(); }

  fs::path machineBrowsers;
  std::string savedPath;
  std::optional<testing::DesktopHome> desktop;
  fs::path home;
  PlainWorkspace workspace;
};

TEST_F(DesktopLaunchTest, AddressesGoToTheirDefaultApplicationsThroughXdgOpen) {
  // The application is started apart from xdg-open, which may be over before it has run: each
  // is waited for.
  EXPECT_TRUE(testing::runTask(workspace.openURL("https://example.com/a%20b?c=1")));
  ASSERT_TRUE(testing::waitUntil([&] { return !opened().empty(); }));
  EXPECT_TRUE(testing::runTask(workspace.openURL("mailto:ann@example.com?subject=Hi%20there")));
  const std::string both = "https://example.com/a%20b?c=1\nmailto:ann@example.com?subject=Hi%20there\n";
  EXPECT_TRUE(testing::waitUntil([&] { return opened() == both; })) << opened();
  // No application takes this scheme: refused.
  EXPECT_FALSE(testing::runTask(workspace.openURL("gopher://example.com/")));
}

// xdg-open's own search for an application may take long on a busy machine (here its MIME lookup
// takes six seconds, longer than an application has to hold the address to count as opened): a
// refusal is still a refusal, and an address taken is opened.
TEST_F(DesktopLaunchTest, ASlowSearchForAnApplicationIsWaitedOut) {
  const fs::path mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).toStdString();
  ASSERT_FALSE(mime.empty());
  std::ofstream(machineBrowsers / "xdg-mime") << "#!/bin/sh\nsleep 6\nexec " << mime.string() << " \"$@\"\n";
  fs::permissions(machineBrowsers / "xdg-mime", fs::perms::owner_all);
  const std::chrono::minutes limit(1);
  EXPECT_FALSE(testing::runTask(workspace.openURL("gopher://example.com/"), limit));
  EXPECT_TRUE(testing::runTask(workspace.openURL("https://example.com/slow"), limit));
  EXPECT_TRUE(testing::waitUntil([&] { return opened() == "https://example.com/slow\n"; })) << opened();
}

// A search that never ends (its MIME lookup hangs) is given up: not opened, and what it ran is
// stopped.
TEST_F(DesktopLaunchTest, ASearchThatHangsIsStopped) {
  const fs::path pidFile = home / "lookup.pid";
  std::ofstream(machineBrowsers / "xdg-mime") << "#!/bin/sh\necho $$ > " << pidFile.string() << "\nexec sleep 300\n";
  fs::permissions(machineBrowsers / "xdg-mime", fs::perms::owner_all);
  EXPECT_FALSE(testing::runTask(workspace.openURL("https://example.com/hangs"), std::chrono::minutes(2)));
  std::ifstream in(pidFile);
  pid_t lookup = 0;
  ASSERT_TRUE(in >> lookup);
  EXPECT_TRUE(testing::waitUntil([&] {
    for (const ProcessEntry& entry : processTable())
      if (entry.pid == lookup && entry.alive()) return false;
    return true;
  }));
  EXPECT_EQ(opened(), "");
}

// Where the desktop has no opener of its own, xdg-open waits for the application it ran: one that
// stays is opened while it runs, and is left running. An address is handed to it as it is, a
// file:// address as the file it names.
TEST_F(DesktopLaunchTest, AnApplicationThatStaysIsOpenedAndLeftRunning) {
  const fs::path script = home / "stay.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << (home / "opened.txt").string() << "\n"
                        << "while [ -d " << home.string() << " ] && [ ! -e " << (home / "let-go").string()
                        << " ]; do sleep 0.1; done\nmv " << (home / "let-go").string() << " "
                        << (home / "gone").string() << "\n";
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(home / ".local/share/applications/kestro-test-stay.desktop")
      << "[Desktop Entry]\nType=Application\nName=Stays\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/kestro-stay;text/plain;\n";
  desktop->setDefault({"x-scheme-handler/kestro-stay", "text/plain"}, "kestro-test-stay");
  std::ofstream(home / "a b.txt") << "some notes\n";
  const struct {
    std::string address;
    std::string handed;
  } rows[] = {{"kestro-stay:hello", "kestro-stay:hello"},
              {"file://" + home.string() + "/a%20b.txt", (home / "a b.txt").string()}};
  std::string handed;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    fs::remove(home / "gone");
    EXPECT_TRUE(testing::runTask(workspace.openURL(row.address), std::chrono::minutes(1)));
    handed += row.handed + "\n";
    EXPECT_EQ(opened(), handed);
    EXPECT_FALSE(fs::exists(home / "gone"));
    std::ofstream(home / "let-go") << "";
    EXPECT_TRUE(testing::waitUntil([&] { return fs::exists(home / "gone"); }));
  }
}

TEST_F(DesktopLaunchTest, ApplicationsByTheNameTheUserCallsThem) {
  EXPECT_EQ(findDesktopEntry("notes deluxe"), (home / ".local/share/applications/kestro-test-notes.desktop").string());
  EXPECT_TRUE(findDesktopEntry("Notizen Deluxe"));
  EXPECT_TRUE(findDesktopEntry("kestro-test-notes"));
  EXPECT_FALSE(findDesktopEntry("Notes"));
  EXPECT_EQ(testing::runTask(workspace.openApplication("Notes Deluxe")), std::nullopt);
  ASSERT_TRUE(testing::waitUntil([&] { return opened().find("launched") != std::string::npos; }));
  EXPECT_EQ(testing::runTask(workspace.openApplication("Photoshop")), "No application named “Photoshop” is installed.");
}

}  // namespace
}  // namespace kestro::platform
