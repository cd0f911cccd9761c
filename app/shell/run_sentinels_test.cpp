// Unclean-exit detection over a folder of sentinels, and the delegate's small utilities.

#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include <set>

#include "app/session/session_test_support.h"
#include "app/shell/delegate_utilities.h"
#include "app/shell/run_sentinels.h"
#include "app/shell/shell_services.h"
#include "app/testing/fake_http_server.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"

namespace kestro {
namespace {

TEST(RunSentinels, DeadInstancesAreReportedAndRemovedLiveOnesAndStrangersKept) {
  testing::TempHome home;
  const auto folder = home.path() / "run-sentinels";
  const std::string date = "2026-05-01 09:30:00 +0000";
  const std::string long60(60, 'x');
  struct File {
    std::string name;
    std::string content;
    bool reported;  // and removed
  };
  const std::vector<File> files = {
      {"pid-4242", date, true},             // dead
      {"pid-4343", long60, true},            // dead, content cut to 50 characters
      {"pid-4444", "", true},                // dead, empty
      {"pid-100", date, false},              // alive (or reused by a live process)
      {"pid-", date, false},                 // no number
      {"pid-12ab", date, false},             // not a number
      {"pid-99999999999", date, false},      // beyond 32 bits
      {"notes.txt", date, false},            // not a sentinel
  };
  for (const auto& f : files) ASSERT_FALSE(fs::writeAtomically(folder / f.name, f.content));
  std::vector<testing::Receipt> receipts;
  std::vector<std::string> lines;
  const std::set<long> alive = {100, 777};
  RunSentinels::checkUncleanExitAndArmSentinel(
      {folder, 777,
       [&](std::string_view kind, const std::map<std::string, std::string>& detail, bool success,
           std::optional<std::string> error) { receipts.push_back({std::string(kind), detail, success, std::move(error)}); },
       [&](const std::string& line) { lines.push_back(line); }, [&](long pid) { return alive.count(pid) > 0; }},
      WallTime(std::chrono::seconds(1'777'628'400)));

  std::set<std::string> previousRuns;
  for (const auto& r : receipts) {
    EXPECT_EQ(r.kind, "unclean_exit");
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.errorMessage, std::nullopt);
    previousRuns.insert(r.detail.at("previous_run"));
  }
  EXPECT_EQ(previousRuns, (std::set<std::string>{"pid 4242 " + date, "pid 4343 " + std::string(50, 'x'), "pid 4444 "}));
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[Kestro] previous instance (pid 4242) exited uncleanly: " + date),
            lines.end());
  for (const auto& f : files) EXPECT_EQ(std::filesystem::exists(folder / f.name), !f.reported) << f.name;
  // This instance's own sentinel, armed with the moment in the platform's date form.
  EXPECT_EQ(fs::readFile(RunSentinels::ownSentinelURL(folder, 777)), std::optional<std::string>("2026-05-01 09:40:00 +0000"));
  RunSentinels::clearRunSentinel(folder, 777);
  EXPECT_FALSE(std::filesystem::exists(RunSentinels::ownSentinelURL(folder, 777)));
  RunSentinels::clearRunSentinel(folder, 777);  // none left: nothing happens
}

TEST(DelegateUtilities, TheAnnouncementOfAFinishedBackgroundTask) {
  using DelegateUtilities::FinishedTask;
  const std::string tail = " Briefly tell the user it's done and what it made.";
  struct Row {
    FinishedTask task;
    std::string text;
  };
  const Row rows[] = {
      {{"Weekly report", "  Done. \n", std::nullopt},
       "Background task \u201cWeekly report\u201d just finished. Result: Done." + tail},
      {{"Weekly report", "   ", std::nullopt}, "Background task \u201cWeekly report\u201d just finished." + tail},
      {{"Deck", std::string(1000, 'r'), std::nullopt},
       "Background task \u201cDeck\u201d just finished. Result: " + std::string(600, 'r') + tail},
      {{"Deck", "", "file:///home/ann/deck.pptx"},
       "Background task \u201cDeck\u201d just finished. It produced something openable at file:///home/ann/deck.pptx "
       "\u2014 offer to pull it up, and if the user says yes, get EXACTLY that link opened (pass it on verbatim; never "
       "retype or shorten it)." +
           tail},
  };
  for (const Row& row : rows) EXPECT_EQ(DelegateUtilities::finishAnnouncement(row.task), row.text);
}

TEST(DelegateUtilities, TheMCPToolTimeLimitReachesTheRegistryWithinItsRange) {
  struct Row {
    double setting, applied;
  };
  for (Row row : {Row{2, 5}, Row{5, 5}, Row{30, 30}, Row{120, 120}, Row{300, 120}})
    EXPECT_EQ(DelegateUtilities::clampedToolTimeout(row.setting), row.applied) << row.setting;
}

TEST(ShellEndpoints, TestAddressesAndTheirCertificateAuthorityAreTakenOnlyForThisMachine) {
  testing::TempHome home;
  testing::FakeHttpServer tls(testing::FakeHttpServer::Transport::https);  // a throwaway certificate authority
  QByteArray pem;
  for (const auto& certificate : tls.caCertificates()) pem += certificate.toPem();
  const auto caFile = home.path() / "ca.pem";
  ASSERT_FALSE(fs::writeAtomically(caFile, pem.toStdString(), fs::FileMode::Default));
  struct Row {
    const char* base;
    bool withCA;
    std::string expectedBase;
    bool caTrusted;
    std::size_t refusals;
  };
  const std::string deployed = ShellEndpoints::deployment().anthropicBaseURL;
  const Row rows[] = {
      {"https://127.0.0.1:4443/", true, "https://127.0.0.1:4443", true, 0},
      {"http://localhost:8080", false, "http://localhost:8080", false, 0},
      {"https://[::1]:9000", false, "https://[::1]:9000", false, 0},
      {"https://api.example.com", true, deployed, false, 2},  // elsewhere: neither is taken
      {"https://user:pw@127.0.0.1:1", false, deployed, false, 1},
      {"ftp://127.0.0.1/", false, deployed, false, 1},
      {"", true, deployed, false, 1},  // a CA on its own trusts nothing
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    QProcessEnvironment env;
    if (*row.base) env.insert(QStringLiteral("KESTRO_TEST_ANTHROPIC_BASE_URL"), QString::fromUtf8(row.base));
    if (row.withCA) env.insert(QStringLiteral("KESTRO_TEST_CA_FILE"), QString::fromStdString(caFile.string()));
    std::vector<std::string> refusals;
    const ShellEndpoints endpoints = ShellEndpoints::fromEnvironment(env, &refusals);
    EXPECT_EQ(endpoints.anthropicBaseURL, row.expectedBase);
    EXPECT_EQ(!endpoints.testCaCertificates.isEmpty(), row.caTrusted);
    EXPECT_EQ(refusals.size(), row.refusals);
  }

  // The realtime voice host: taken only on this machine, and then with the CA.
  struct HostRow {
    const char* host;
    std::string expected;
    bool caTrusted;
    std::size_t refusals;
  };
  const std::string deployedHost = ShellEndpoints::deployment().realtimeHost;
  EXPECT_EQ(deployedHost, "api.openai.com");
  const HostRow hosts[] = {
      {"127.0.0.1:4443", "127.0.0.1:4443", true, 0},
      {"localhost:80", "localhost:80", true, 0},
      {"api.example.com", deployedHost, false, 2},
      {"127.0.0.1:1/v1", deployedHost, false, 2},
      {"user@127.0.0.1:1", deployedHost, false, 2},
  };
  for (const HostRow& row : hosts) {
    SCOPED_TRACE(row.host);
    QProcessEnvironment env;
    env.insert(QStringLiteral("KESTRO_TEST_REALTIME_HOST"), QString::fromUtf8(row.host));
    env.insert(QStringLiteral("KESTRO_TEST_CA_FILE"), QString::fromStdString(caFile.string()));
    std::vector<std::string> refusals;
    const ShellEndpoints endpoints = ShellEndpoints::fromEnvironment(env, &refusals);
    EXPECT_EQ(endpoints.realtimeHost, row.expected);
    EXPECT_EQ(endpoints.anthropicBaseURL, deployed);
    EXPECT_EQ(!endpoints.testCaCertificates.isEmpty(), row.caTrusted);
    EXPECT_EQ(refusals.size(), row.refusals);
  }
}

}  // namespace
}  // namespace kestro
