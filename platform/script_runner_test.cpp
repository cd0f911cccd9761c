/*
 * Tests ScriptRunner and Shortcuts against small fake programs written into a temporary home. Each
 * test writes a fake with a chosen shell body, runs the coroutine to its end with runTask, and
 * then compares the outcome, the arguments the fake recorded, or whether its process is gone. Real
 * child processes are started, so the time limits here are real waits.
 */
#include "platform/script_runner.h"
#include "platform/shortcuts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/testing/event_loop.h"
#include "app/testing/fake_program.h"
#include "app/testing/temp_home.h"

namespace kestro::platform {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

// Fake osascript and shortcuts programs that record their arguments.
class ScriptRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureCoreApplication(); }
  QString program(const std::string& name, const std::string& body) { return fakes.write(name, body); }
  std::vector<std::string> recordedArgv() const { return fakes.recordedArguments(); }
  bool childGone() const { return fakes.savedProcessGone(); }
  std::string pidLine() const { return fakes.savePidLine(); }

  // Must stay declared before `fakes`: members are built in declaration order, and the initializer
  // of `fakes` calls temp.path().
  testing::TempHome temp;
  testing::FakePrograms fakes{temp.path()};
};

TEST_F(ScriptRunnerTest, ScriptValuesArriveUnchangedAfterTheEndOfOptions) {
  // cat returns only at end of input, so this fake finishes promptly only if standard input is
  // closed. The blanks around the echoed text show that the output is trimmed.
  ScriptRunner runner(program("osascript", "cat >/dev/null; echo '  result line  '"));
  ASSERT_TRUE(runner.isAvailable());
  const std::string script = "on run argv\n  return \"x\"\nend run";
  // Values that an option parser or a shell would change: a leading dash, quotes with a line
  // break, an empty string, and shell syntax. They must come back as plain text, item for item.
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
  // The comparison is with the whole list, so a value left over from the run before would fail it.
  EXPECT_EQ(recordedArgv(), (std::vector<std::string>{"-e", script, "--"}));
}

TEST_F(ScriptRunnerTest, ExitStatusErrorTextAndUndecodableOutput) {
  // A script that fails by itself is still `finished`; the exit code 3 is what makes exitedZero
  // false.
  ScriptRunner failing(program("osascript", "echo ' execution error: -1743 ' >&2; exit 3"));
  const ScriptOutcome failed = runTask(failing.run("s", {}, "Notes"));
  EXPECT_EQ(failed.status, ScriptOutcome::Status::finished);
  EXPECT_EQ(failed.exitCode, 3);
  EXPECT_EQ(failed.error, "execution error: -1743");
  EXPECT_FALSE(failed.exitedZero());

  // Octal 377 and 376 are bytes that never occur in UTF-8, so both streams decode to empty text.
  ScriptRunner binary(program("osascript", "printf '\\377\\376'; printf '\\377' >&2"));
  const ScriptOutcome undecodable = runTask(binary.run("s", {}, "Notes"));
  EXPECT_EQ(undecodable.output, "");
  EXPECT_EQ(undecodable.error, "");
}

TEST_F(ScriptRunnerTest, ARunPastTheLimitIsStoppedWithItsChild) {
  // exec puts sleep in the shell's own process, keeping its process id. Left alone it would last
  // 30 seconds, a hundred times the 300 ms limit.
  ScriptRunner slow(program("osascript", pidLine() + "; exec sleep 30"), 300ms);
  const ScriptOutcome outcome = runTask(slow.run("s", {}, "Notes"));
  EXPECT_EQ(outcome.status, ScriptOutcome::Status::timedOut);
  EXPECT_FALSE(outcome.exitedZero());
  EXPECT_TRUE(childGone());
}

TEST_F(ScriptRunnerTest, AMissingProgramStartsNothingAndSaysSo) {
  ScriptRunner missing(QString::fromStdString((temp.path() / "no-osascript").string()));
  EXPECT_FALSE(missing.isAvailable());
  const ScriptOutcome outcome = runTask(missing.run("s", {"x"}, "Notes"));
  EXPECT_EQ(outcome.status, ScriptOutcome::Status::unavailable);
  EXPECT_EQ(outcome.error, "AppleScript isn't available on Linux, so I can't do that in Notes.");

  // A file that is not executable is no program either.
  std::ofstream(temp.path() / "plain") << "#!/bin/sh\n";
  // A newly written file has no execute permission, so isAvailable refuses it although it exists.
  EXPECT_FALSE(ScriptRunner(QString::fromStdString((temp.path() / "plain").string())).isAvailable());

  // One that cannot start (its interpreter is missing) fails to start.
  const std::filesystem::path broken = temp.path() / "broken";
  // The temporary stream closes at the end of this statement, so the file is complete and no
  // longer open for writing when it is run.
  std::ofstream(broken) << "#!/nonexistent/interpreter\n";
  ::chmod(broken.c_str(), 0755);
  // The file exists and is executable, so it passes isAvailable; the failure appears only when the
  // process is started, hence failedToStart and not unavailable. The temporary runner lives to the
  // end of this full expression, which the coroutine needs because it reads the runner's members.
  const ScriptOutcome notStarted = runTask(ScriptRunner(QString::fromStdString(broken.string())).run("s", {}, "Notes"));
  EXPECT_EQ(notStarted.status, ScriptOutcome::Status::failedToStart);
  EXPECT_FALSE(notStarted.error.empty());
}

TEST_F(ScriptRunnerTest, AShortcutNameIsOneArgumentAndInputEndsAtOnce) {
  // The options are the program, the run limit and the list limit, in that order. cat would copy
  // any input to the output; with none, echo's lone newline is trimmed to nothing.
  Shortcuts shortcuts({program("shortcuts", "cat; echo"), 5s, 5s});
  const std::string name = "My \"Daily\" Log's  entry";
  const ScriptOutcome outcome = runTask(shortcuts.run(name));
  EXPECT_EQ(outcome.status, ScriptOutcome::Status::finished);
  EXPECT_TRUE(outcome.exitedZero());
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(recordedArgv(), (std::vector<std::string>{"run", name}));
}

TEST_F(ScriptRunnerTest, AShortcutPastItsLimitIsStoppedEvenIfItWouldHaveSucceeded) {
  // The script would exit with 0 after 2 seconds, but the 300 ms run limit comes first, so the
  // exit code stays -1.
  Shortcuts shortcuts({program("shortcuts", pidLine() + "; sleep 2; exit 0"), 300ms, 5s});
  const ScriptOutcome outcome = runTask(shortcuts.run("Slow"));
  EXPECT_EQ(outcome.status, ScriptOutcome::Status::timedOut);
  EXPECT_EQ(outcome.exitCode, -1);
  EXPECT_TRUE(childGone());
}

TEST_F(ScriptRunnerTest, TheListIsTrimmedLinesInOrderOrNothingWithTheReason) {
  // The five pieces of work here are outer blanks, an empty line, a leading tab, a carriage return
  // before the newline, and a repeated name. All but the repeat are cleaned away.
  Shortcuts listing({program("shortcuts", "printf '  Morning Routine \\n\\n\\tLog Water\\r\\nMorning Routine\\n'"), 5s, 5s});
  const ShortcutList names = runTask(listing.list());
  EXPECT_EQ(names.names, (std::vector<std::string>{"Morning Routine", "Log Water", "Morning Routine"}));
  EXPECT_EQ(names.problem, std::nullopt);
  EXPECT_EQ(recordedArgv(), (std::vector<std::string>{"list"}));

  // A name is printed before the failure, yet the list must stay empty: partial output is not
  // used.
  Shortcuts failing({program("shortcuts", "echo Name; exit 1"), 5s, 5s});
  const ShortcutList failed = runTask(failing.list());
  EXPECT_TRUE(failed.names.empty());
  EXPECT_EQ(failed.problem, "shortcuts list ended with exit code 1.");

  // Here the third option, the list limit, is the short one; the 5-second run limit plays no part
  // in list().
  Shortcuts hanging({program("shortcuts", "echo Name; exec sleep 30"), 5s, 300ms});
  const ShortcutList timedOut = runTask(hanging.list());
  EXPECT_TRUE(timedOut.names.empty());
  EXPECT_EQ(timedOut.problem, "shortcuts list didn't finish within 300 ms.");

  Shortcuts missing({QString::fromStdString((temp.path() / "none").string()), 5s, 5s});
  EXPECT_EQ(runTask(missing.list()).problem, "Shortcuts isn't available on Linux.");
  const ScriptOutcome run = runTask(missing.run("Log “Water”"));
  // The quotation marks inside the name are kept as they are, so the sentence ends with two
  // closing marks.
  EXPECT_EQ(run.status, ScriptOutcome::Status::unavailable);
  EXPECT_EQ(run.error, "Shortcuts isn't available on Linux, so I can't run “Log “Water””.");
}

}  // namespace
}  // namespace kestro::platform
