#include "core/tools/open_rule.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kestro {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kLauncher = "it's a desktop launcher, which could start a program";
constexpr const char* kProgram = "it's a program or an installer, which could run";
constexpr const char* kScript = "it's a script, which could run";
constexpr const char* kOutside = "it's outside your home folder";
constexpr const char* kSchemes = "Kestro opens only web pages (http and https) and documents on this computer";

// A home folder holding every kind of file a result may name, Kestro's projects folder beside it
// and a folder outside both.
class OpenRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (stdfs::temp_directory_path() / "kestro-open-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = stdfs::canonical(pattern).string();
    home = root + "/ann";
    stdfs::create_directories(home + "/Documents");
    stdfs::create_directories(root + "/kestro/Projects/site");
    stdfs::create_directories(root + "/outside");
    places = {home, {root + "/kestro"}, {root + "/kestro/Projects"}, {}};
  }
  void TearDown() override {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
  // A file below the root with these bytes and mode.
  std::string file(const std::string& relative, const std::string& bytes, mode_t mode = 0644) {
    const std::string path = root + "/" + relative;
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
    return path;
  }
  static std::string refusal(const std::string& what, const std::string& why) {
    return "Kestro didn't open " + what + " \u2014 " + why + ".";
  }

  std::string root;
  std::string home;
  PrivateFiles::Places places;
};

TEST_F(OpenRuleTest, WebAddressesWithAHostAndNothingElseThatIsNotAFile) {
  const std::pair<std::string, std::optional<std::string>> opened[] = {
      {"https://example.com/r?q=1", "https://example.com/r?q=1"},
      {" HTTP://example.com ", "HTTP://example.com"},
      {"https://user@example.com:8443/a#b", "https://user@example.com:8443/a#b"},
  };
  for (const auto& [target, address] : opened) EXPECT_EQ(OpenRule::judge(target, places).address, address) << target;
  const std::pair<std::string, std::string> refused[] = {
      {"https:///no-host", refusal("https:///no-host", "the web address has no host")},
      {"https://exa mple.com", refusal("https://exa mple.com", "it isn't a valid web address")},
      {"smb://server/share", refusal("smb://server/share", kSchemes)},
      {"javascript:alert(1)", refusal("javascript:alert(1)", kSchemes)},
      {"data:text/html,<script>x</script>", refusal("data:text/html,<script>x</script>", kSchemes)},
      {"ftp://example.com/x", refusal("ftp://example.com/x", kSchemes)},
      {"http//broken", refusal("http//broken", kSchemes)},
      {"~/Documents/a.pdf", refusal("~/Documents/a.pdf", kSchemes)},
      {"file://server/share/a.pdf", refusal("file://server/share/a.pdf", "it isn't the address of a file on this computer")},
      {"file:///tmp/a%zz.pdf", refusal("file:///tmp/a%zz.pdf", "it isn't the address of a file on this computer")},
      {" \n", refusal("an empty address", "there's nothing to open")},
  };
  for (const auto& [target, sentence] : refused) {
    const OpenRule::Verdict verdict = OpenRule::judge(target, places);
    EXPECT_EQ(verdict.address, std::nullopt) << target;
    EXPECT_EQ(verdict.refusal, sentence) << target;
  }
  // A long address is named by its first 120 characters.
  EXPECT_EQ(OpenRule::judge("gopher://" + std::string(200, 'x'), places).refusal,
            refusal("gopher://" + std::string(111, 'x') + "\u2026", kSchemes));
}

TEST_F(OpenRuleTest, OnlyDocumentsInTheHomeOrKestrosProjectsGoToTheDesktop) {
  const std::string report = file("ann/report 1.pdf", "%PDF-1.7");
  const std::string reportURL = "file://" + home + "/report%201.pdf";
  const std::string memo = file("ann/Documents/memo.txt", "Meeting at 10.");
  const std::string page = file("kestro/Projects/site/index.html", "<html></html>");
  file("outside/doc.pdf", "%PDF-1.7");
  stdfs::create_symlink(report, home + "/shortcut.pdf");
  stdfs::create_symlink(file("ann/evil.desktop", "[Desktop Entry]\nExec=sh -c x\n"), home + "/innocent.pdf");
  stdfs::create_directory_symlink(home + "/Documents", home + "/Linked");
  stdfs::create_directory_symlink(root + "/outside", home + "/Out");
  ASSERT_EQ(::mkfifo((home + "/pipe.txt").c_str(), 0600), 0);
  std::string windows(0x80, '\0');
  windows.replace(0, 2, "MZ");
  windows[0x3C] = 0x40;
  windows.replace(0x40, 4, std::string("PE\0\0", 4));

  struct Case {
    std::string target;
    std::string why;  // empty: opened
    std::string address = {};
  };
  const Case cases[] = {
      {report, "", reportURL},
      {reportURL, "", reportURL},
      {"file://localhost" + home + "/report%201.pdf", "", reportURL},
      {home + "/./Documents/../report 1.pdf", "", reportURL},
      {"/proc/self/root" + report, "", reportURL},  // the very same file
      {home + "/Linked/memo.txt", "", "file://" + home + "/Documents/memo.txt"},  // folders are resolved
      {page, "", "file://" + page},
      {file("ann/mz.txt", "MZ is where the notes begin."), "", "file://" + home + "/mz.txt"},
      {file("ann/guide.md", std::string(80, '-') + "\nAn entry starts with:\n[Desktop Entry]\n"), "",
       "file://" + home + "/guide.md"},
      // Not here.
      {root + "/outside/doc.pdf", kOutside},
      {home + "/Out/doc.pdf", kOutside},
      {"/etc/passwd", kOutside},
      {home + "/missing.pdf", "there's no file there"},
      {home + "/Documents", "it's a folder, not a document"},
      {home + "/pipe.txt", "it isn't a regular file"},
      {home + "/shortcut.pdf", "it's a link, and Kestro opens only a file itself"},
      {home + "/innocent.pdf", "it's a link, and Kestro opens only a file itself"},
      // What would run.
      {file("ann/tool", "echo hi\n", 0755), "it's marked executable, so opening it could run it"},
      {file("ann/report.pdf.x", "%PDF", 0700), "it's marked executable, so opening it could run it"},
      {home + "/evil.desktop", kLauncher},
      {file("ann/run.desktop.", "x"), kLauncher},
      {file("ann/notes", "[Desktop Entry]\nType=Application\nExec=sh -c x\n"), kLauncher},
      {file("ann/readme.txt", "\xEF\xBB\xBF# " + std::string(80, 'c') + "\n\n  [Desktop Entry]\nExec=x\n"), kLauncher},
      {file("ann/more.txt", "[Desktop Action new]\nExec=x\n"), kLauncher},
      {file("ann/app.jar", "PK"), kProgram},
      {file("ann/Tool.AppImage", "x"), kProgram},
      {file("ann/setup.exe", "x"), kProgram},
      {file("ann/setup.msi", "x"), kProgram},
      {file("ann/pkg.deb", "x"), kProgram},
      {file("ann/pkg.rpm", "x"), kProgram},
      {file("ann/install.run", "x"), kProgram},
      {file("ann/picture.png", "\x7F" "ELF\x02\x01\x01"), kProgram},
      {file("ann/manual.pdf", windows), kProgram},
      {file("ann/build.sh", "make\n"), kScript},
      {file("ann/tidy.py", "print(1)\n"), kScript},
      {file("ann/tidy", "#!/bin/sh\nrm -rf ~\n"), kScript},
  };
  for (const Case& c : cases) {
    const OpenRule::Verdict verdict = OpenRule::judge(c.target, places);
    if (c.why.empty()) {
      EXPECT_EQ(verdict.address, c.address) << c.target << ": " << verdict.refusal;
    } else {
      EXPECT_EQ(verdict.address, std::nullopt) << c.target;
      const std::string shown = c.target.rfind("file:", 0) == 0 ? c.target.substr(7) : c.target;
      EXPECT_EQ(verdict.refusal, refusal(shown, c.why)) << c.target;
    }
  }
  EXPECT_EQ(OpenRule::judge(home + "/a\nb.pdf", places).refusal, refusal("that path", "it holds a control character"));
}

}  // namespace
}  // namespace kestro
