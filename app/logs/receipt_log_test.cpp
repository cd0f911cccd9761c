#include "app/logs/receipt_log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/text/iso_timestamp.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"
#include "core/json/json.h"
#include "core/text/text.h"

namespace {

using kestro::ReceiptLog;

std::vector<std::string> fileLines() {
  auto content = kestro::fs::readFile(ReceiptLog::fileURL());
  if (!content) return {};
  EXPECT_TRUE(content->empty() || content->back() == '\n');
  return kestro::text::split(*content, '\n');
}

class ReceiptLogTest : public ::testing::Test {
 protected:
  // Lines still queued must land before the temporary home goes away.
  void TearDown() override { ReceiptLog::flush(); }
  kestro::testing::TempHome home;
};

TEST(ReceiptRedaction, MasksCredentialsAndKeepsOrdinaryWords) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"Bearer abc.DEF-123_~+/=", "[redacted]"},
      {"sent with bearer\t tok3n/x= to the server", "sent with [redacted] to the server"},
      {"BEARER xyz", "[redacted]"},
      {"sk-ant-api03-AbC_def-123", "[redacted]"},
      {"key=sk-ant-x end", "key=[redacted] end"},
      {"openai sk-proj-abcdefghijklmnop1234 done", "openai [redacted] done"},
      {"(sk-0123456789abcdefXYZ)", "([redacted])"},
      {"desk-top ask-me risk-free whisk-away", "desk-top ask-me risk-free whisk-away"},
      {"desk-topqwertyuiopasdfghjkl", "desk-topqwertyuiopasdfghjkl"},
      {"sk-learn and sk-short", "sk-learn and sk-short"},
      {"café \u2014 plain text", "café \u2014 plain text"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReceiptLog::redact(c.input), c.expected) << c.input;
}

TEST(ReceiptRedaction, EveryCredentialShapeInALineComesOutMasked) {
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"Anthropic key", "sk-ant-api03-AbCdEf0123456789"},
      {"provider key", "sk-proj-0123456789abcdefXYZ"},
      {"underscore key", "sk_0123456789abcdef0123456789ab"},
      {"payment key", "sk_live_51HxAbCdEf0123"},
      {"webhook secret", "whsec_0123456789abcdef"},
      {"ephemeral key", "ek_68a0123456789abc"},
      {"bare JSON Web Token", jwt},
      {"bearer", "Bearer abc.DEF-123_~+/="},
      {"web-search key", "tvly-dev-0123456789abcdefABCDEF"},
      {"Basic credentials", "Authorization: Basic dXNlcjpwYXNzd29yZA=="},
      {"GitHub token", "ghp_0123456789abcdefghij0123"},
      {"Google key", "AIzaSyA-0123456789abcdefghijk"},
      {"AWS key id", "AKIAIOSFODNN7EXAMPLE"},
      {"api key assignment", "api_key=0123456789"},
      {"private key", "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----"},
      {"cut private key", "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC"},
      {"Slack bot token", "xoxb-1234567890-0987654321-AbCdEfGhIjKlMnOp"},
      {"Slack user token", "xoxp-12345678-87654321-abcdefghij"},
      {"Notion token", "ntn_1234567890abcdefghijABCDEFGHIJ0123456789abcd"},
      {"Notion legacy token", "secret_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdefg"},
      {"Linear key", "lin_api_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcd"},
      {"refresh token", R"({"refresh_token":"rt-8xLOxBtZp8Q"})"},
      {"URL-encoded bearer", "authorization=Bearer%20abcdef0123456789Q"},
      {"JSON password", R"({"password":"correct horse battery"})"},
      {"AWS key glued to a GitHub token", "AKIAIOSFODNN7EXAMPLEghp_0123456789abcdefghij0123"},
      {"key glued to Basic credentials", "AKIAIOSFODNN7EXAMPLEBasic dXNlcjpwYXNzd29yZA=="},
      {"Anthropic key glued to Basic credentials", "sk-ant-api03-AbCdBasic dXNlcjpwYXNzd29yZA=="},
  };
  const auto at = *kestro::parseIsoTimestamp("2025-03-01T09:15:02Z");
  for (const auto& [shape, secret] : shapes) {
    const std::string line = ReceiptLog::renderLine(at, "model_call", {{"reply", "server said " + secret + " ok"}},
                                                    false, "HTTP 401: " + secret);
    auto object = kestro::json::parseObject(line);
    ASSERT_TRUE(object) << shape;
    const std::string reply = (*object)["detail"]["reply"];
    const std::string error = (*object)["error"];
    EXPECT_NE(reply.find("[redacted]"), std::string::npos) << shape << ": " << reply;
    EXPECT_NE(error.find("[redacted]"), std::string::npos) << shape << ": " << error;
    // No tell-tale piece of the secret survives in the line.
    EXPECT_EQ(line.find(secret.substr(secret.size() - 6)), std::string::npos) << shape << ": " << line;
  }
  // Words that only look like these stay readable.
  for (const char* plain : {"basic setup", "Basic Configuration", "a tvly-ish idea", "risk-assessment"})
    EXPECT_EQ(ReceiptLog::redact(plain), plain);
}

TEST(ReceiptLine, HasTheDocumentedShape) {
  const auto at = *kestro::parseIsoTimestamp("2025-03-01T09:15:02Z") + std::chrono::milliseconds(900);
  EXPECT_EQ(ReceiptLog::renderLine(at, "startup", {}, true, std::nullopt),
            R"({"ts":"2025-03-01T09:15:02Z","kind":"startup","success":true,"detail":{}})");
  EXPECT_EQ(ReceiptLog::renderLine(at, "tool_call", {}, false, std::string()),
            R"({"ts":"2025-03-01T09:15:02Z","kind":"tool_call","success":false,"detail":{},"error":""})");

  // Keys are never redacted; values and the error are; "/" is escaped; UTF-8 stays raw.
  const auto line = ReceiptLog::renderLine(
      at, "k/ind", {{"Bearer key", "Bearer tok"}, {"path", "/tmp/a b"}, {"note", "naïve"}}, false,
      std::string("failed: sk-ant-secret"));
  auto object = kestro::json::parseObject(line);
  ASSERT_TRUE(object);
  EXPECT_EQ((*object)["kind"], "k/ind");
  EXPECT_EQ((*object)["detail"]["Bearer key"], "[redacted]");
  EXPECT_EQ((*object)["error"], "failed: [redacted]");
  EXPECT_NE(line.find(R"("path":"\/tmp\/a b")"), std::string::npos) << line;
  EXPECT_NE(line.find("naïve"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);

  // Bytes that are not UTF-8 do not cost the line.
  auto damaged = ReceiptLog::renderLine(at, "k", {{"v", std::string("a\xff" "b")}}, true, std::nullopt);
  ASSERT_TRUE(kestro::json::parseObject(damaged)) << damaged;
  EXPECT_EQ((*kestro::json::parseObject(damaged))["detail"]["v"], "a\uFFFDb");
}

TEST_F(ReceiptLogTest, ManyThreadsWriteOneCompleteLineEach) {
  constexpr int threads = 8, perThread = 250;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < perThread; ++i)
        ReceiptLog::append("burst", {{"thread", std::to_string(t)}, {"seq", std::to_string(i)},
                                     {"path", "a/b"}, {"auth", "Bearer tok-" + std::to_string(i)}},
                           true);
    });
  }
  for (auto& w : writers) w.join();
  ReceiptLog::flush();

  const auto lines = fileLines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * perThread));
  std::vector<int> lastSeq(threads, -1);
  for (const auto& line : lines) {
    auto object = kestro::json::parseObject(line);
    ASSERT_TRUE(object) << line;
    EXPECT_NE(line.find(R"("path":"a\/b")"), std::string::npos) << line;
    EXPECT_EQ((*object)["detail"]["auth"], "[redacted]");
    EXPECT_TRUE(kestro::parseIsoTimestamp((*object)["ts"].get<std::string>()));
    // Each thread's lines reach the file in the order it queued them.
    const int t = std::stoi((*object)["detail"]["thread"].get<std::string>());
    const int seq = std::stoi((*object)["detail"]["seq"].get<std::string>());
    EXPECT_EQ(seq, lastSeq[t] + 1);
    lastSeq[t] = seq;
  }
}

TEST_F(ReceiptLogTest, AFailureIsOnDiskWhenAppendReturns) {
  for (int i = 0; i < 300; ++i) ReceiptLog::append("ok", {{"i", std::to_string(i)}}, true);
  ReceiptLog::append("broke", {}, false, std::string("disk said no"));
  const auto lines = fileLines();  // no flush: the failure itself waited for its line
  ASSERT_EQ(lines.size(), 301u);
  EXPECT_TRUE(kestro::text::endsWith(
      lines.back(), R"(,"kind":"broke","success":false,"detail":{},"error":"disk said no"})"))
      << lines.back();
}

TEST_F(ReceiptLogTest, DeletedFileAndFolderAreRecreated) {
  ReceiptLog::append("first", {}, true);
  ReceiptLog::flush();
  ASSERT_EQ(fileLines().size(), 1u);

  std::filesystem::remove(ReceiptLog::fileURL());
  ReceiptLog::append("second", {}, true);
  ReceiptLog::flush();
  auto lines = fileLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("kind":"second")"), std::string::npos);

  std::filesystem::remove_all(home.path());
  ReceiptLog::append("third", {}, false);
  lines = fileLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("kind":"third")"), std::string::npos);
  EXPECT_EQ(ReceiptLog::supportDir(), home.path());
}

TEST_F(ReceiptLogTest, LinesStayInTheSupportFolderOfTheMomentTheyWereMade) {
  const std::filesystem::path file = ReceiptLog::fileURL();
  // Enough lines that the writer is still busy with them when the folder changes.
  for (int i = 0; i < 2000; ++i) ReceiptLog::append("before", {{"i", std::to_string(i)}}, true);
  kestro::testing::TempHome other;
  ReceiptLog::append("after", {}, true);
  ReceiptLog::flush();

  auto content = kestro::fs::readFile(file);
  ASSERT_TRUE(content);
  EXPECT_EQ(kestro::text::split(*content, '\n').size(), 2000u);
  EXPECT_EQ(content->find(R"("kind":"after")"), std::string::npos);
  const auto lines = fileLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("kind":"after")"), std::string::npos);
}

}  // namespace

namespace {

// Runs only as the child of the next test: records failures (each returns once its line is
// written) with lines of up to 20 KB, and acknowledges each on descriptor 3, until it is killed.
TEST(ReceiptLogCrashChild, AppendsUntilKilled) {
  const char* run = std::getenv("KESTRO_RECEIPT_CRASH_RUN");
  if (!run) GTEST_SKIP() << "runs only as the child of AKillNeverLosesAnAcknowledgedReceipt";
  std::mt19937 random(static_cast<unsigned>(std::atoi(run)));
  // The parent kills it after at most a dozen lines; should the parent die first, the bound (and
  // the death signal the parent asked for) keep it from filling the disk with receipts.
  for (long n = 0; n < 1000; ++n) {
    const std::string id = std::string(run) + "-" + std::to_string(n);
    ReceiptLog::append("crash_test", {{"id", id}, {"pad", std::string(random() % 20000, 'x')}}, false);
    const std::string ack = id + "\n";
    if (::write(3, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size())) return;
  }
}

TEST_F(ReceiptLogTest, AKillNeverLosesAnAcknowledgedReceipt) {
  std::set<std::string> acknowledged;
  std::mt19937 random(7);
  for (int run = 0; run < 40; ++run) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Killed with this process, should it die before it kills the child itself.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);
      const int devNull = ::open("/dev/null", O_WRONLY);
      ::dup2(devNull, STDOUT_FILENO);
      const int ack = ::dup(pipeFds[1]);  // above both ends, so neither close below hits it
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      ::dup2(ack, 3);
      ::setenv("KESTRO_RECEIPT_CRASH_RUN", std::to_string(run).c_str(), 1);
      ::execl("/proc/self/exe", "receipt-crash-child", "--gtest_filter=ReceiptLogCrashChild.AppendsUntilKilled",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    // Kill it somewhere in its work: after a few acknowledged lines, while the next is written.
    const std::size_t wanted = 1 + random() % 12;
    std::string pending;
    std::size_t seen = 0;
    char buffer[4096];
    while (seen < wanted) {
      const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        acknowledged.insert(pending.substr(0, end));
        ++seen;
      }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pipeFds[0]);
    ASSERT_GE(seen, wanted) << "the child stopped early";
    // Whether this kernel cuts a write short on SIGKILL depends on the file system; leave what
    // such a cut leaves (a line stopped at a page boundary) every other time, so the next run
    // starts after one.
    if (run % 2 == 1) {
      const std::string line = ReceiptLog::renderLine(std::chrono::system_clock::now(), "crash_test",
                                                      {{"pad", std::string(6000, 'y')}}, false, std::nullopt);
      ASSERT_FALSE(kestro::fs::appendBytes(ReceiptLog::fileURL(), line.substr(0, 4096)));
    }
  }

  std::set<std::string> written;
  auto content = kestro::fs::readFile(ReceiptLog::fileURL());
  ASSERT_TRUE(content);
  for (const std::string& line : kestro::text::split(*content, '\n')) {
    auto object = kestro::json::parseObject(line);
    if (object && object->contains("detail")) written.insert((*object)["detail"].value("id", ""));
  }
  for (const std::string& id : acknowledged) EXPECT_TRUE(written.contains(id)) << "lost receipt " << id;
}

}  // namespace
