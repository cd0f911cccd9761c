#include "platform/script_runner.h"
#include "platform/shortcuts.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"

namespace kestro::platform {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

// Fake osascript and shortcuts programs: shell scripts that record their arguments (NUL
// separated, so that line feeds and empty values survive) and then do what the test says.
class FakePrograms : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureCoreApplication(); }

  QString program(const std::string& name, const std::string& body) {
    const std::filesystem::path path = temp.path() / name;
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << recordPath().string() << "'\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return QString::fromStdString(path.string());
  }
  std::filesystem::path recordPath() const { return temp.path() / "argv"; }
  std::vector<std::string> recordedArgv() const {
    std::ifstream in(recordPath(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> argv;
    std::string item;
    for (char c : all.str()) {
      if (c == '\0') {
        argv.push_back(item);
        item.clear();
      } else {
        item += c;
      }
    }
    return argv;
  }
  // Whether the process whose id the fake wrote to "pid" is gone (or a zombie about to be).
  bool childGone() const {
    pid_t pid = 0;
    std::ifstream(temp.path() / "pid") >> pid;
    if (pid <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, comm, state;
    stat >> id >> comm >> state;
    return !stat || state == "Z";
  }
  std::string pidLine() const { return "echo $$ > '" + (temp.path() / "pid").string() + "'"; }

  testing::TempHome temp;
};

TEST_F(FakePrograms, ScriptValuesArriveUnchangedAfterTheEndOfOptions) {
  ScriptRunner runner(program("osascript", "cat >/dev/null; echo '  result line  '"));
  ASSERT_TRUE(runner.isAvailable());
  const std::string script = "on run argv\n  return \"x\"\nend run";
  const std::vector<std::string> values{"-n", "say \"hi\"\nthere", "", "O'Brien & co; $(rm -rf /)"};
  const ScriptOutcome outcome = runTask(runner.run(script, values, "Notes"));
  EXPECT_EQ(outcome.status, ScriptOutcome::Status::finished);
  EXPECT_TRUE(outcome.exitedZero());
  EXPECT_EQ(outcome.output, "result line");
  std::vector<std::string> expected{"-e", script, "--"};
  expected.insert(expected.end(), values.begin(), values.end());
  EXPECT_EQ(recordedArgv(), expected);

  // No values: still the script and the end of options.
  runTask(runner.run(script, {}, "Notes"));
  EXPECT_EQ(recordedArgv(), (std::vector<std::string>{"-e", script, "--"}));
}

TEST_F(FakePrograms, ExitStatusErrorTextAndUndecodableOutput) {
  ScriptRunner failing(program("osascript", "echo ' execution error: -1743 ' >&2; exit 3"));
  const ScriptOutcome failed = runTask(failing.run("s", {}, "Notes"));
  EXPECT_EQ(failed.status, ScriptOutcome::Status::finished);
  EXPECT_EQ(failed.exitCode, 3);
  EXPECT_EQ(failed.error, "execution error: -1743");
  EXPECT_FALSE(failed.exitedZero());

  ScriptRunner binary(program("osascript", "printf '\\377\\376'; printf '\\377' >&2"));
  const ScriptOutcome undecodable = runTask(binary.run("s", {}, "Notes"));
  EXPECT_EQ(undecodable.output, "");
  EXPECT_EQ(undecodable.error, "");
}

TEST_F(FakePrograms, ARunPastTheLimitIsStoppedWithItsChild) {
  ScriptRunner slow(program("osascript", pidLine() + "; exec sleep 30"), 300ms);
  const ScriptOutcome outcome = runTask(slow.run("s", {}, "Notes"));
  EXPECT_EQ(outcome.status, ScriptOutcome::Status::timedOut);
  EXPECT_FALSE(outcome.exitedZero());
  EXPECT_TRUE(childGone());
}

TEST_F(FakePrograms, AMissingProgramStartsNothingAndSaysSo) {
  ScriptRunner missing(QString::fromStdString((temp.path() / "no-osascript").string()));
  EXPECT_FALSE(missing.isAvailable());
  const ScriptOutcome outcome = runTask(missing.run("s", {"x"}, "Notes"));
  EXPECT_EQ(outcome.status, ScriptOutcome::Status::unavailable);
  EXPECT_EQ(outcome.error, "AppleScript isn't available on Linux, so I can't do that in Notes.");

  // A file that is not executable is no program either.
  std::ofstream(temp.path() / "plain") << "#!/bin/sh\n";
  EXPECT_FALSE(ScriptRunner(QString::fromStdString((temp.path() / "plain").string())).isAvailable());

  // One that cannot start (its interpreter is missing) fails to start.
  const std::filesystem::path broken = temp.path() / "broken";
  std::ofstream(broken) << "#!/nonexistent/interpreter\n";
  ::chmod(broken.c_str(), 0755);
  const ScriptOutcome notStarted = runTask(ScriptRunner(QString::fromStdString(broken.string())).run("s", {}, "Notes"));
  EXPECT_EQ(notStarted.status, ScriptOutcome::Status::failedToStart);
  EXPECT_FALSE(notStarted.error.empty());
}

TEST_F(FakePrograms, AShortcutNameIsOneArgumentAndInputEndsAtOnce) {
  Shortcuts shortcuts({program("shortcuts", "cat; echo"), 5s, 5s});
  const std::string name = "My \"Daily\" Log's  entry";
  const ScriptOutcome outcome = runTask(shortcuts.run(name));
  EXPECT_EQ(outcome.status, ScriptOutcome::Status::finished);
  EXPECT_TRUE(outcome.exitedZero());
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(recordedArgv(), (std::vector<std::string>{"run", name}));
}

TEST_F(FakePrograms, AShortcutPastItsLimitIsStoppedEvenIfItWouldHaveSucceeded) {
  Shortcuts shortcuts({program("shortcuts", pidLine() + "; sleep 2; exit 0"), 300ms, 5s});
  const ScriptOutcome outcome = runTask(shortcuts.run("Slow"));
  EXPECT_EQ(outcome.status, ScriptOutcome::Status::timedOut);
  EXPECT_EQ(outcome.exitCode, -1);
  EXPECT_TRUE(childGone());
}

TEST_F(FakePrograms, TheListIsTrimmedLinesInOrderOrNothingWithTheReason) {
  Shortcuts listing({program("shortcuts", "printf '  Morning Routine \\n\\n\\tLog Water\\r\\nMorning Routine\\n'"), 5s, 5s});
  const ShortcutList names = runTask(listing.list());
  EXPECT_EQ(names.names, (std::vector<std::string>{"Morning Routine", "Log Water", "Morning Routine"}));
  EXPECT_EQ(names.problem, std::nullopt);
  EXPECT_EQ(recordedArgv(), (std::vector<std::string>{"list"}));

  Shortcuts failing({program("shortcuts", "echo Name; exit 1"), 5s, 5s});
  const ShortcutList failed = runTask(failing.list());
  EXPECT_TRUE(failed.names.empty());
  EXPECT_EQ(failed.problem, "shortcuts list ended with exit code 1.");

  Shortcuts hanging({program("shortcuts", "echo Name; exec sleep 30"), 5s, 300ms});
  const ShortcutList timedOut = runTask(hanging.list());
  EXPECT_TRUE(timedOut.names.empty());
  EXPECT_EQ(timedOut.problem, "shortcuts list didn't finish within 300 ms.");

  Shortcuts missing({QString::fromStdString((temp.path() / "none").string()), 5s, 5s});
  EXPECT_EQ(runTask(missing.list()).problem, "Shortcuts isn't available on Linux.");
  const ScriptOutcome run = runTask(missing.run("Log “Water”"));
  EXPECT_EQ(run.status, ScriptOutcome::Status::unavailable);
  EXPECT_EQ(run.error, "Shortcuts isn't available on Linux, so I can't run “Log “Water””.");
}

}  // namespace
}  // namespace kestro::platform
