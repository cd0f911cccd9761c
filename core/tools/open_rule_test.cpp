/*
 * Runs the rule on real files in a fresh temporary tree and compares the resulting address or the
 * full refusal sentence. The fixture builds a home folder, a Kestro folder and an outside folder,
 * and its type check records each call. That lets the tests show that a file refused by another
 * check was never read for its type, not just that it was refused. The last test replaces the
 * fixture's places with a layout that has hidden folders.
 */
#include "core/tools/open_rule.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace kestro {
namespace {

namespace stdfs = std::filesystem;

// These are compared letter for letter, so a change to the rule's wording must be made here too.
// The first is the fixture's own and comes back only from its type check.
constexpr const char* kTyped = "the type check refused it";
constexpr const char* kOutside = "it's outside your home folder";
constexpr const char* kSchemes = "Kestro opens only web pages (http and https) and documents on this computer";

// A home folder holding every kind of file a result may name, Kestro's projects folder beside it
// and a folder outside both. The type check stands in for the desktop's (its table is
// platform/file_types_test.cpp): it refuses names ending in ".refused" and keeps what it saw.
class OpenRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable string.
    std::string pattern = (stdfs::temp_directory_path() / "kestro-open-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The temporary folder may itself lie behind a link. The rule answers with real paths, so the
    // expected addresses are built from the real root.
    root = stdfs::canonical(pattern).string();
    home = root + "/ann";
    stdfs::create_directories(home + "/Documents");
    stdfs::create_directories(root + "/kestro/Projects/site");
    stdfs::create_directories(root + "/outside");
    // Filled by position. The projects folder lies outside the home here, so a page in it is not
    // let in by the home folder.
    places = {home, {root + "/kestro"}, {root + "/kestro/Projects"}, {}};
  }
  void TearDown() override {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
  // A file below the root with these bytes and mode.
  std::string file(const std::string& relative, const std::string& bytes, mode_t mode = 0644) {
    const std::string path = root + "/" + relative;
    // The stream is a temporary and closes at the end of the statement, before the mode is set.
    // chmod is not narrowed by the umask. The parent folder must exist already.
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
    return path;
  }
  static std::string refusal(const std::string& what, const std::string& why) {
    return "Kestro didn't open " + what + " \u2014 " + why + ".";
  }
  OpenRule::Verdict judge(const std::string& target) { return OpenRule::judge(target, places, typeCheck); }

  std::vector<std::pair<std::string, std::string>> typed;  // name and first bytes, per check
  const OpenRule::TypeCheck typeCheck = [this](std::string_view name,
                                                std::string_view head) -> std::optional<std::string> {
    // Recorded before the answer, so a file refused for its type is counted too. The views are
    // copied, as the buffer behind them doesn't outlive the judgement.
    typed.emplace_back(name, head);
    if (name.ends_with(".refused")) return kTyped;
    return std::nullopt;
  };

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
  for (const auto& [target, address] : opened) EXPECT_EQ(judge(target).address, address) << target;
  // None of these reaches the file checks: a "~" is not expanded, "http//broken" has no colon and
  // so no scheme, and "%zz" cannot be decoded.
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
    const OpenRule::Verdict verdict = judge(target);
    EXPECT_EQ(verdict.address, std::nullopt) << target;
    EXPECT_EQ(verdict.refusal, sentence) << target;
  }
  // A long address is named by its first 120 characters.
  EXPECT_EQ(judge("gopher://" + std::string(200, 'x')).refusal,
            refusal("gopher://" + std::string(111, 'x') + "\u2026", kSchemes));
}

TEST_F(OpenRuleTest, OnlyDocumentsInTheHomeOrKestrosProjectsGoToTheDesktop) {
  const std::string report = file("ann/report 1.pdf", "%PDF-1.7");
  const std::string reportURL = "file://" + home + "/report%201.pdf";
  const std::string memo = file("ann/Documents/memo.txt", "Meeting at 10.");
  const std::string page = file("kestro/Projects/site/index.html", "<html></html>");
  const std::string planted = file("ann/evil.refused", "x");
  file("outside/doc.pdf", "%PDF-1.7");
  // Both links lead to a file inside the home, and one to a document that opens by its own name,
  // so the refusal comes from the link and not from where it leads.
  stdfs::create_symlink(report, home + "/shortcut.pdf");
  stdfs::create_symlink(planted, home + "/innocent.pdf");
  stdfs::create_directory_symlink(home + "/Documents", home + "/Linked");
  stdfs::create_directory_symlink(root + "/outside", home + "/Out");
  // The pipe has no writer, so an ordinary blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((home + "/pipe.txt").c_str(), 0600), 0);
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
      // What the desktop would not take for a document.
      {planted, kTyped},
      {"file://" + planted, kTyped},
  };
  for (const Case& c : cases) {
    const OpenRule::Verdict verdict = judge(c.target);
    if (c.why.empty()) {
      EXPECT_EQ(verdict.address, c.address) << c.target << ": " << verdict.refusal;
    } else {
      EXPECT_EQ(verdict.address, std::nullopt) << c.target;
      const std::string shown = c.target.rfind("file:", 0) == 0 ? c.target.substr(7) : c.target;
      EXPECT_EQ(verdict.refusal, refusal(shown, c.why)) << c.target;
    }
  }
  // The file needn't exist, since this check runs before the disk is touched. The path is not
  // echoed, because of the line break in it.
  EXPECT_EQ(judge(home + "/a\nb.pdf").refusal, refusal("that path", "it holds a control character"));
}

TEST_F(OpenRuleTest, TheTypeIsReadFromTheNameAndFirstBytesOfTheVeryFileJudged) {
  // At 16384 + 5000 = 21384 bytes the file is longer than what is read, so a head that is not cut
  // would differ.
  std::string big(OpenRule::kTypedBytes + 5000, 'a');
  big.replace(0, 5, "%PDF-");
  file("ann/Documents/big.pdf", big);
  stdfs::create_directory_symlink(home + "/Documents", home + "/Linked");
  EXPECT_TRUE(judge(home + "/Linked/big.pdf").address);
  EXPECT_TRUE(judge("file://" + home + "/Documents/big.pdf").address);
  EXPECT_TRUE(judge(file("ann/short.txt", "hi")).address);
  using Seen = std::vector<std::pair<std::string, std::string>>;
  const std::string head = big.substr(0, OpenRule::kTypedBytes);
  // The order counts: one record per judged file, and the short file's head is its two bytes
  // without padding.
  EXPECT_EQ(typed, (Seen{{"big.pdf", head}, {"big.pdf", head}, {"short.txt", "hi"}}));
  // What the other rules refuse is never read for its type (a pipe would block the reading).
  file("outside/doc.pdf", "x");
  ASSERT_EQ(::mkfifo((home + "/pipe.txt").c_str(), 0600), 0);
  for (const std::string& target : {root + "/outside/doc.pdf", home + "/pipe.txt", file("ann/tool", "x", 0755),
                                    home + "/missing.pdf", std::string("https://example.com/a.exe")})
    judge(target);
  // Still the three from above: the five targets added none.
  EXPECT_EQ(typed.size(), 3u);
}

// What read_document never reads, Open never shows: the desktop's window would put it where the
// screen and window tools read. Each is refused with read_document's reason, before its type is
// read.
TEST_F(OpenRuleTest, PrivateFilesAreRefusedWithReadDocumentsReasons) {
  // Kestro's folders where they are for a user: in the hidden ~/.local, its projects open.
  const std::string support = home + "/.local/share/Kestro";
  places = {home, {support}, {support + "/Projects"}, {}};
  stdfs::create_directories(support + "/Projects/site");
  stdfs::create_directories(home + "/.aws");
  stdfs::create_directories(home + "/code/app");
  const std::string credentials = file("ann/.aws/credentials", "[default]\naws_secret_access_key = x\n");
  const std::string hidden = file("ann/.notes.txt", "private");
  const std::string env = file("ann/code/app/.env", "API_KEY=x\n");
  const std::string projectEnv = file("ann/.local/share/Kestro/Projects/site/.env", "API_KEY=x\n");
  const std::string memory = file("ann/.local/share/Kestro/memory.sqlite", "SQLite format 3");
  file("ann/Documents/memo.txt", "Meeting at 10.");
  // One link has an ordinary name and a private target, the other a hidden name and an ordinary
  // target. Both must be refused, so neither the real path nor the given one is enough by itself.
  stdfs::create_directory_symlink(home + "/.aws", home + "/Keys");
  stdfs::create_directory_symlink(home + "/Documents", home + "/.shortcut");
  const std::string credentialsWhy = PrivateFiles::reason(PrivateFiles::Kind::credentials);
  const std::string hiddenWhy = PrivateFiles::reason(PrivateFiles::Kind::hidden);
  const std::pair<std::string, std::string> cases[] = {
      {credentials, credentialsWhy},
      {home + "/Keys/credentials", credentialsWhy},  // a folder link with an ordinary name
      {hidden, hiddenWhy},
      {env, hiddenWhy},
      {projectEnv, hiddenWhy},
      {memory, PrivateFiles::reason(PrivateFiles::Kind::kestro)},
      {home + "/.shortcut/memo.txt", hiddenWhy},  // a hidden folder that links elsewhere
      {"file://" + credentials, credentialsWhy},
  };
  for (const auto& [target, why] : cases) {
    const OpenRule::Verdict verdict = judge(target);
    EXPECT_EQ(verdict.address, std::nullopt) << target;
    const std::string shown = target.rfind("file:", 0) == 0 ? target.substr(7) : target;
    EXPECT_EQ(verdict.refusal, refusal(shown, why)) << target;
  }
  EXPECT_TRUE(typed.empty());
  // The same files' neighbours open.
  EXPECT_TRUE(judge(home + "/Documents/memo.txt").address);
  // The projects folder opens even though "~/.local" is hidden, while the ".env" beside this page
  // was refused above.
  EXPECT_TRUE(judge(file("ann/.local/share/Kestro/Projects/site/index.html", "<html></html>")).address);
}

}  // namespace
}  // namespace kestro
