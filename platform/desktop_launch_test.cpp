#include "platform/desktop_launch.h"
#include "platform/workspace.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/testing/event_loop.h"
#include "core/fs/atomic_file.h"

namespace kestro::platform {
namespace {

namespace fs = std::filesystem;

class PlainWorkspace final : public Workspace {
 public:
  std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
};

// A throwaway home whose desktop entries and default-application list point at a script that
// records what it was asked to open; xdg-open and gio run for real against it.
class DesktopLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("xdg-open").isEmpty() || QStandardPaths::findExecutable("gio").isEmpty())
      GTEST_SKIP() << "xdg-open (xdg-utils) and gio (libglib2.0-bin) are needed to open anything";
    testing::ensureCoreApplication();
    std::string pattern = (fs::temp_directory_path() / "kestro-launch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home = pattern;
    fs::create_directories(home / ".local/share/applications");
    fs::create_directories(home / ".config");
    const fs::path script = home / "record.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" << (home / "opened.txt").string() << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(home / ".local/share/applications/kestro-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n";
    std::ofstream(home / ".local/share/applications/kestro-test-notes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Notes Deluxe\nName[de]=Notizen Deluxe\nExec=" << script.string()
        << " launched\n";
    std::ofstream(home / ".config/mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=kestro-test-browser.desktop\n"
                                                     "x-scheme-handler/mailto=kestro-test-browser.desktop\n";
    // xdg-open's generic lookup (no desktop environment, a display present) reads these.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "DISPLAY", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "BROWSER"}) {
      if (const char* value = std::getenv(name)) saved[name] = value;
      ::unsetenv(name);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (home / "no-system-entries").c_str(), 1);
    ::setenv("DISPLAY", ":kestro-test", 1);
  }
  void TearDown() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "DISPLAY"}) ::unsetenv(name);
    for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
    if (!home.empty()) fs::remove_all(home);
  }
  std::string opened() { return kestro::fs::readFile(home / "opened.txt").value_or(""); }

  fs::path home;
  std::map<std::string, std::string> saved;
  PlainWorkspace workspace;
};

TEST_F(DesktopLaunchTest, AddressesGoToTheirDefaultApplicationsThroughXdgOpen) {
  EXPECT_TRUE(testing::runTask(workspace.openURL("https://example.com/a%20b?c=1")));
  EXPECT_TRUE(testing::runTask(workspace.openURL("mailto:ann@example.com?subject=Hi%20there")));
  EXPECT_EQ(opened(), "https://example.com/a%20b?c=1\nmailto:ann@example.com?subject=Hi%20there\n");
  // No application takes this scheme: refused.
  EXPECT_FALSE(testing::runTask(workspace.openURL("gopher://example.com/")));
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
