/*
 * Runs the web search, smart reader and last-commit tools by the names they have in the handler
 * table, then checks GitBridge's line parser on its own. The fixture joins the real InfoTools,
 * WebSearchService and GitBridge to a fake HTTP server, an in-memory secret store, a temporary
 * home and a clock that moves only when a test advances it. Panel calls and receipts collect in
 * vectors, so a test can count them and compare whole entries. The repository tests run the real
 * git program on repositories they build under the temporary home.
 */
#include "app/tools/info_tools.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/testing/event_loop.h"
#include "app/testing/fake_http_server.h"
#include "app/testing/temp_home.h"
#include "core/json/json.h"
#include "core/text/date_text.h"
#include "core/text/text.h"
#include "platform/sim/memory_secret_store.h"

#include <nlohmann/json.hpp>

namespace kestro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::runTask;

// Answers each call with whatever `next` holds, a summary or a failure sentence; a test sets it
// before it runs the tool.
class FakeSummarizer final : public ScreenSummarizer {
 public:
  QCoro::Task<std::variant<ScreenSummary, std::string>> summarizeFrontmost() override {
    // A copy, so `next` stays in place and a second call gets the same answer.
    std::variant<ScreenSummary, std::string> answer = next;
    co_return answer;
  }
  std::variant<ScreenSummary, std::string> next;
};

// Keeps one row per call, as title, written text and hint in that order; the number of rows tells
// how often the panel was shown.
class FakePanel final : public ReaderPanel {
 public:
  void showSummary(const std::string& title, const std::string& written, const std::string& hint) override {
    shown.push_back({title, written, hint});
  }
  std::vector<std::vector<std::string>> shown;
};

// Members are built in declaration order and destroyed in reverse: `keychain` needs `secrets`, and
// `search` needs `http` and the server's address. InfoTools::Services holds references to the
// keychain, the search service and the bridge, so `tools` is declared after them and goes first.
class InfoToolsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
  void SetUp() override {
    // Resolves symbolic links in the temporary path, so that `home` is the real location of the
    // folders made under it.
    home = fs::canonical(temp.path()).string();
    env.home = home;
    env.zoneId = "UTC";
    env.localeId = "en_US";
    env.clock = &clock;
    // The bridge and the tools are optionals because they can be built only here, once `env` is
    // filled in; the bridge comes first because the tools refer to it.
    git.emplace(env);
    tools.emplace(InfoTools::Services{keychain, search, *git, &summarizer, &panel,
                                      [this](std::string_view kind, const ReceiptDetail& detail, bool success,
                                             std::optional<std::string>) {
                                        // Each receipt is kept without its last argument; one that
                                        // reports failure fails the running test at once.
                                        receipts.emplace_back(std::string(kind), detail);
                                        EXPECT_TRUE(success);
                                      }});
    tools->registerInto(table);
  }
  ToolExecutionResult run(const std::string& name, std::map<std::string, std::string> args = {}) {
    // The lookup is dereferenced unchecked, so `name` must be a registered tool. runTask drives
    // the coroutine to its result, which lets the tests read as plain calls.
    return runTask((*table.find(name))(ToolCall("id", name, std::move(args), ToolOrigin::builtin(), std::nullopt), {}));
  }
  void storeKey(const std::string& key) { keychain.save(KeychainStore::Slot::search, key); }

  testing::TempHome temp;
  std::string home;
  // Noon UTC on the day of gitIn's default commit date, 09:30: a commit is two and a half hours
  // old until a test advances the clock.
  ManualClock clock{sys_days{2026y / April / 25} + 12h};
  ToolEnvironment env;
  platform::MemorySecretStore secrets;
  KeychainStore keychain{secrets};
  FakeHttpServer server;
  HttpClient http;
  WebSearchService search{http, server.url("/search")};
  FakeSummarizer summarizer;
  FakePanel panel;
  std::vector<std::pair<std::string, ReceiptDetail>> receipts;
  std::optional<GitBridge> git;
  std::optional<InfoTools> tools;
  ToolHandlerTable table;
};

TEST_F(InfoToolsTest, WebSearchNeedsAQueryAndAKeyBeforeItSendsAnything) {
  // No key is stored yet, but the answer is about the query: the query is checked before the key.
  EXPECT_EQ(run("web_search", {{"query", "  \n"}}).humanMessage, "web_search needs a non-empty 'query'.");
  EXPECT_EQ(run("web_search", {{"query", "weather"}}).humanMessage,
            "I need a web search API key to look that up. Add one in Settings → Brain & Search → Web search (shown "
            "after choosing “Bring your own key”).");
  // A key of only spaces counts as no key and gets the same sentence.
  storeKey("   ");
  EXPECT_EQ(run("web_search", {{"query", "weather"}}).humanMessage,
            "I need a web search API key to look that up. Add one in Settings → Brain & Search → Web search (shown "
            "after choosing “Bring your own key”).");
  // Covers all three calls above: each was refused before anything reached the server.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(InfoToolsTest, WebSearchSendsTheFourMembersAndAnswersJSON) {
  storeKey(" tvly-key \n");
  // Three shapes of result: a full one, one with neither address nor text, which is left out, and
  // one whose text comes as `snippet` instead of `content`. Two remain.
  server.on("POST", "/search", FakeResponse::json(R"({"results":[
      {"title":"Forecast","url":"https://www.bbc.co.uk/weather","content":"Sunny"},
      {"title":"Title only"},
      {"title":"Other","url":"https://example.org/x","snippet":"From snippet"}]})"));
  const ToolExecutionResult result = run("web_search", {{"query", " weather berlin "}});
  ASSERT_TRUE(result.success) << result.humanMessage;
  ASSERT_EQ(server.requestCount(), 1u);
  const auto sent = json::parseObject(server.requests()[0].body);
  ASSERT_TRUE(sent);
  // Compares the whole object, so an additional member would fail as well as a missing one. The
  // spaces and line break around the key and the query are gone.
  EXPECT_EQ(*sent, nlohmann::json({{"api_key", "tvly-key"}, {"query", "weather berlin"}, {"max_results", 8}, {"include_answer", false}}));
  EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/json");
  // The tool's message is itself JSON; it must read back through the service's own parser.
  const auto answer = WebSearchResponse::parseJSON(result.humanMessage);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->results.size(), 2u);
  EXPECT_EQ(answer->results[0].snippet, "Sunny");
  EXPECT_EQ(answer->results[1].snippet, "From snippet");
  EXPECT_FALSE(answer->results[0].siteLabel.empty());
}

TEST_F(InfoToolsTest, WebSearchFailuresAndEmptyResults) {
  storeKey("k");
  struct Case {
    FakeResponse response;
    std::string message;
  };
  // An empty result list is a failure for the tool, with advice to rephrase. 401 and 403 share one
  // sentence, other HTTP errors such as 500 quote the body, and a successful status without a
  // `results` array reads the same whether the body is an object, an array or no JSON at all.
  const Case cases[] = {
      {FakeResponse::json(R"({"results":[]})"), "I didn't find useful results for that query. Try rephrasing."},
      {FakeResponse::json("{}", 403), "Web search key was rejected. Check it in Settings → Brain & Search → Web search."},
      {FakeResponse::json("{}", 401), "Web search key was rejected. Check it in Settings → Brain & Search → Web search."},
      {FakeResponse::json("{}", 429), "Web search is rate-limited. Try again in a minute."},
      {FakeResponse::text("oops", 500), "Web search failed (HTTP 500). oops"},
      {FakeResponse::json(R"({"answer":"x"})"), "Web search returned an unexpected response."},
      {FakeResponse::json(R"([1,2])"), "Web search returned an unexpected response."},
      {FakeResponse::text("not json"), "Web search returned an unexpected response."},
  };
  for (const auto& c : cases) {
    // Registered afresh in each round, just before the call it answers.
    server.once("POST", "/search", c.response);
    const ToolExecutionResult result = run("web_search", {{"query", "q"}});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.humanMessage, c.message);
  }
  // The service itself: a query of spaces is answered without a request; the smoke test.
  const std::size_t before = server.requestCount();
  // The refusal arrives inside a WebSearchResponse, in its `error`, not as the variant's string.
  const auto empty = runTask(search.search(" \n", "k"));
  EXPECT_EQ(std::get<WebSearchResponse>(empty).error, "Missing search query.");
  EXPECT_EQ(server.requestCount(), before);
  // The same empty list that fails the tool counts as a pass here, since it shows that the key was
  // accepted.
  server.once("POST", "/search", FakeResponse::json(R"({"results":[]})"));
  EXPECT_EQ(std::get<std::string>(runTask(search.testSearch("k"))), "Web search OK (no results for smoke query).");
}

TEST_F(InfoToolsTest, SmartReaderShowsTheWrittenSummaryAndSpeaksTheOther) {
  // The spoken text becomes the tool's message, while only the written text goes to the panel,
  // with the source in the hint.
  summarizer.next = ScreenSummary{"Short and spoken.", "A longer written note.", "Firefox"};
  const ToolExecutionResult result = run("open_smart_reader");
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.humanMessage, "Short and spoken.");
  ASSERT_EQ(panel.shown.size(), 1u);
  EXPECT_EQ(panel.shown[0], (std::vector<std::string>{"Summary", "A longer written note.",
                                                      "From Firefox · local summary (not web Smart Reader)"}));
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].first, "summarize_screen");
  // The receipt records lengths, not the texts: "Short and spoken." has 17 characters and "A
  // longer written note." has 22.
  EXPECT_EQ(receipts[0].second, (ReceiptDetail{{"source", "Firefox"}, {"spoken_chars", "17"}, {"written_chars", "22"}}));

  // On failure the sentence is passed on unchanged, and both counts stay at 1: no panel, no
  // receipt.
  summarizer.next = std::string("There's nothing readable in that window.");
  EXPECT_EQ(run("open_smart_reader").humanMessage, "There's nothing readable in that window.");
  EXPECT_EQ(panel.shown.size(), 1u);
  EXPECT_EQ(receipts.size(), 1u);
}

// Runs git for the test's own repositories (with a fixed author and date); answers its output.
std::string gitIn(const std::string& folder, QStringList args, const std::string& date = "2026-04-25T09:30:00+00:00") {
  QProcess git;
  // Starts from the inherited environment so that git still finds PATH and the rest; only the two
  // dates are replaced.
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("GIT_AUTHOR_DATE", QString::fromStdString(date));
  environment.insert("GIT_COMMITTER_DATE", QString::fromStdString(date));
  git.setProcessEnvironment(environment);
  git.setWorkingDirectory(QString::fromStdString(folder));
  // The "-c" settings must stand before the subcommand. They override the machine's own
  // configuration, so commits work where no identity is set and never wait for a signing key.
  args = QStringList{"-c", "user.name=Ann Example", "-c", "user.email=ann@example.com", "-c", "commit.gpgsign=false"} + args;
  git.start("git", args);
  // These checks record a failure but don't stop the test; whatever git printed is still returned.
  EXPECT_TRUE(git.waitForFinished(10000));
  EXPECT_EQ(git.exitCode(), 0) << args.join(' ').toStdString() << ": " << git.readAllStandardError().toStdString();
  // Trimming drops the final line break, so a hash can be put straight into an argument or a line
  // of text.
  return text::trimmed(git.readAllStandardOutput().toStdString());
}

// A new repository at `repo` whose one commit is `subject`.
void committedRepository(const std::string& repo, const QString& subject) {
  fs::create_directories(repo);
  gitIn(repo, {"init", "-q"});
  // The temporary stream closes at the end of this statement, so the content is on disk before
  // "git add" reads it.
  std::ofstream(repo + "/post.md") << "hello";
  gitIn(repo, {"add", "post.md"});
  gitIn(repo, {"commit", "-q", "-m", subject});
}

TEST_F(InfoToolsTest, LastCommitOfARealRepositoryUnderTheSearchRoots) {
  committedRepository(home + "/Code/Blog", "Publish the spring post");
  fs::create_directories(home + "/Projects/NotARepo");

  // The name is trimmed and matched without regard to case, yet the answer repeats it as asked:
  // "blog", though the folder is "Blog".
  const ToolExecutionResult result = run("get_repo_last_commit", {{"repo", " blog "}});
  ASSERT_TRUE(result.success) << result.humanMessage;
  EXPECT_TRUE(text::startsWith(result.humanMessage, "Last commit on blog: Publish the spring post — by Ann Example (2 hours ago, "))
      << result.humanMessage;
  EXPECT_TRUE(text::endsWith(result.humanMessage, ")."));

  // Nine days later the answer gives the commit's date and time in the environment's zone and
  // locale instead of an age.
  clock.advance(days{9});
  const std::string old = run("get_repo_last_commit", {{"repo", "BLOG"}}).humanMessage;
  EXPECT_NE(old.find("(" + text::mediumDateShortTime(sys_days{2026y / April / 25} + 9h + 30min, "UTC", "en_US") + ", "),
            std::string::npos)
      << old;

  // The folder exists under a search root but holds no repository, so it counts as not found.
  EXPECT_EQ(run("get_repo_last_commit", {{"repo", "NotARepo"}}).humanMessage,
            "I can't find a git repo named “NotARepo” on this computer. Add it to GitBridge.knownRepoPaths or move it under "
            "one of the search roots.");
  // No name, or one of only spaces: the product's own repository.
  for (const auto& args : {std::map<std::string, std::string>{}, std::map<std::string, std::string>{{"repo", "  "}}})
    EXPECT_NE(run("get_repo_last_commit", args).humanMessage.find("named “Kestro”"), std::string::npos);

  // A repository without commits is found, but git has nothing to log; the failure therefore
  // quotes git instead of saying that the repository is missing.
  const std::string empty = home + "/src/fresh";
  fs::create_directories(empty);
  gitIn(empty, {"init", "-q"});
  const ToolExecutionResult noCommits = run("get_repo_last_commit", {{"repo", "fresh"}});
  EXPECT_FALSE(noCommits.success);
  EXPECT_TRUE(text::startsWith(noCommits.humanMessage, "git couldn't read fresh: ")) << noCommits.humanMessage;
}

// A repository's configuration names programs for git to run: to verify a signed commit, to
// watch the index, as a pager, a diff or a hook, and, in a partial clone without its newest
// commit, for the fetch that would bring it (ssh, upload-pack, a remote helper of the work
// tree's, an "ext::" command). git run with the lookup's own arguments alone runs them; the
// lookup answers, or says that git could not read the clone, and none of them runs.
TEST_F(InfoToolsTest, TheLastCommitLookupRunsNoProgramTheRepositoryNames) {
  const std::string ran = home + "/ran";  // each trap that runs writes its name here
  // Writes an executable script that appends its name to `ran`, and returns its path for use as a
  // configuration value.
  const auto trap = [&](const std::string& folder, const std::string& name) {
    fs::create_directories(folder);
    const std::string path = folder + "/" + name;
    // The stream is closed before the script is ever started; Linux refuses to execute a file that
    // is still open for writing.
    std::ofstream(path) << "#!/bin/sh\necho " << name << " >> '" << ran << "'\nexit 1\n";
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
    return QString::fromStdString(path);
  };
  const std::string traps = home + "/traps";
  // git finds a hook by its file name, so these scripts bear hook names; core.hooksPath points to
  // their folder further down.
  for (const char* hook : {"post-index-change", "reference-transaction", "pre-auto-gc", "post-checkout"})
    trap(traps, hook);

  const std::string signedRepo = home + "/Code/Signed";
  committedRepository(signedRepo, "Draft the post");
  // Its newest commit carries a signature: verifying it is what runs the program.
  const auto when = duration_cast<seconds>((sys_days{2026y / April / 25} + 9h + 30min).time_since_epoch()).count();
  // A raw commit gives time as seconds since 1970 and an offset. This is 09:30 UTC, the same
  // moment as gitIn's default, so the age is again "2 hours ago".
  const std::string person = "Ann Example <ann@example.com> " + std::to_string(when) + " +0000";
  // Written by hand because a signed commit would otherwise need a real key. Continuation lines of
  // the "gpgsig" header start with a space, and the empty line after it ends the headers.
  std::ofstream(home + "/signed-commit")
      << "tree " << gitIn(signedRepo, {"rev-parse", "HEAD^{tree}"}) << "\nparent "
      << gitIn(signedRepo, {"rev-parse", "HEAD"}) << "\nauthor " << person << "\ncommitter " << person
      << "\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEzBAABCAAdFiEE\n =kstr\n -----END PGP SIGNATURE-----\n\n"
         "Publish the signed post\n";
  // Stores the text as a commit object and prints its hash; update-ref then moves the current
  // branch to it.
  const std::string signedCommit =
      gitIn(signedRepo, {"hash-object", "-t", "commit", "-w", QString::fromStdString(home + "/signed-commit")});
  gitIn(signedRepo, {"update-ref", "HEAD", QString::fromStdString(signedCommit)});
  // Assigns each file to a diff driver and a filter called "trap", which is what brings the
  // diff.trap and filter.trap settings below into play.
  std::ofstream(signedRepo + "/.gitattributes") << "* diff=trap filter=trap\n";
  // The settings come after the commits are made, so building the repository does not involve
  // them. log.showSignature makes a plain "git log" verify the signature and so start the gpg
  // program.
  for (const auto& [key, value] : std::vector<std::pair<QString, QString>>{
           {"log.showSignature", "true"},
           {"gpg.program", trap(traps, "gpg")},
           {"gpg.openpgp.program", trap(traps, "gpg-openpgp")},
           {"gpg.x509.program", trap(traps, "gpg-x509")},
           {"gpg.ssh.program", trap(traps, "gpg-ssh")},
           {"core.fsmonitor", trap(traps, "fsmonitor")},
           {"core.pager", trap(traps, "pager")},
           {"pager.log", trap(traps, "pager-log")},
           {"diff.external", trap(traps, "external-diff")},
           {"diff.trap.command", trap(traps, "diff-command")},
           {"diff.trap.textconv", trap(traps, "textconv")},
           {"filter.trap.clean", trap(traps, "clean")},
           {"filter.trap.smudge", trap(traps, "smudge")},
           {"core.hooksPath", QString::fromStdString(traps)},
       })
    gitIn(signedRepo, {"config", key, value});

  // Partial clones whose newest commit is missing, each fetching it from its promisor remote.
  struct Clone {
    const char* name;
    std::vector<std::pair<QString, QString>> config;
  };
  const std::string bare = home + "/bare.git";
  fs::create_directories(bare);
  gitIn(bare, {"init", "-q", "--bare"});
  // Each clone reaches its remote by a different route, and each route names a program. The
  // "allow" settings permit the transports, so that plain git gets as far as starting it.
  const std::vector<Clone> clones = {
      {"Ssh", {{"remote.origin.url", "ssh://git.example.invalid/site"}, {"core.sshCommand", trap(traps, "ssh")}}},
      {"Upload",
       {{"remote.origin.url", QString::fromStdString(bare)},
        {"remote.origin.uploadpack", trap(traps, "upload-pack")},
        {"protocol.file.allow", "always"}}},
      {"Ext", {{"remote.origin.url", "ext::" + trap(traps, "ext") + " %S"}, {"protocol.ext.allow", "always"}}},
      {"Helper",
       {{"remote.origin.url", "site"}, {"remote.origin.vcs", "x/helper"}, {"protocol.x/helper.allow", "always"}}},
  };
  for (const Clone& clone : clones) {
    const std::string repo = home + "/Code/" + clone.name;
    fs::create_directories(repo);
    gitIn(repo, {"init", "-q"});
    // HEAD now names a commit that the new repository does not have. With the promisor setting
    // below, git tries to fetch it from the remote as soon as it has to read it.
    std::ofstream(repo + "/.git/HEAD") << "0123456789abcdef0123456789abcdef01234567\n";
    gitIn(repo, {"config", "remote.origin.promisor", "true"});
    for (const auto& [key, value] : clone.config) gitIn(repo, {"config", key, value});
  }
  // The vcs value "x/helper" makes the helper's name "git-remote-x/helper". With a slash in it
  // this is a path from the work tree, not a name to look up in PATH, hence a folder with a script
  // inside.
  trap(home + "/Code/Helper/git-remote-x", "helper");

  std::vector<std::string> names{"Signed"};
  for (const Clone& clone : clones) names.push_back(clone.name);
  for (const std::string& name : names) {
    const std::string repo = home + "/Code/" + name;
    // Cleared before each of the two runs, so that the file tells about one run only.
    fs::remove(ran);
    QProcess plain;
    // The control: plain git with the lookup's format must spring the trap, or the absence of
    // `ran` after the tool's run would prove nothing. Its exit code is not checked, since the
    // fetches are bound to fail.
    plain.start("/usr/bin/git", {"-C", QString::fromStdString(repo), "--no-pager", "log", "-1",
                                 QString::fromUtf8(GitBridge::kPrettyFormat.data(), GitBridge::kPrettyFormat.size())});
    ASSERT_TRUE(plain.waitForFinished(10000)) << name;
    EXPECT_TRUE(fs::exists(ran)) << name << ": the fixture's trap did not run for plain git";

    fs::remove(ran);
    const ToolExecutionResult result = run("get_repo_last_commit", {{"repo", name}});
    // The signed commit is on disk, so the lookup can still answer; the clones lack theirs, so a
    // failure that quotes git is the right result.
    if (name == "Signed") {
      EXPECT_TRUE(text::startsWith(result.humanMessage,
                                   "Last commit on Signed: Publish the signed post — by Ann Example (2 hours ago, "))
          << result.humanMessage;
    } else {
      EXPECT_FALSE(result.success) << name;
      EXPECT_TRUE(text::startsWith(result.humanMessage, "git couldn't read " + name + ": ")) << result.humanMessage;
    }
    // Only for the failure message, where it lists the scripts that ran; opening a file that
    // doesn't exist does no harm here.
    std::ifstream written(ran);
    EXPECT_FALSE(fs::exists(ran)) << name << ": " << std::string(std::istreambuf_iterator<char>(written), {});
  }
}

TEST(GitBridge, ParsesTheFourFieldLine) {
  // The literals are split after each \x01 because a hex escape takes in all hex digits that
  // follow: "\x01Ann" would swallow the "A". The subject's outer spaces and line break are
  // trimmed.
  const auto info = GitBridge::parseLastCommitLine("abc1234567\x01" "Ann\x01" "2024-05-01T12:34:56+02:00\x01 Fix it \n");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->hash, "abc1234567");
  EXPECT_EQ(info->subject, "Fix it");
  // 12:34:56 at +02:00 is 10:34:56 UTC.
  EXPECT_EQ(info->date, sys_days{2024y / May / 1} + 10h + 34min + 56s);
  // An unreadable date leaves only `date` empty; the line as a whole is still accepted.
  EXPECT_FALSE(GitBridge::parseLastCommitLine("abc\x01" "Ann\x01" "yesterday\x01" "s")->date);
  EXPECT_FALSE(GitBridge::parseLastCommitLine("abc\x01" "Ann\x01" "2024-05-01T12:34:56+0200\x01" "s")->date)
      << "the zone's colon is part of the form";
  // Three fields, a blank hash and five fields each reject the whole line.
  EXPECT_FALSE(GitBridge::parseLastCommitLine("abc\x01" "Ann\x01" "2024"));
  EXPECT_FALSE(GitBridge::parseLastCommitLine(" \x01" "Ann\x01" "d\x01" "s"));
  EXPECT_FALSE(GitBridge::parseLastCommitLine("a\x01" "b\x01" "c\x01" "d\x01" "e"));
}

}  // namespace
}  // namespace kestro
