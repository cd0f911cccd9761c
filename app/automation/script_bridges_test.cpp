#include "app/automation/apple_script_bridge.h"
#include "app/automation/shortcut_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/testing/event_loop.h"
#include "app/testing/fake_program.h"
#include "app/testing/temp_home.h"

namespace kestro {

void PrintTo(const AppleScriptBridgeResult& r, std::ostream* os) { *os << (r.ok ? "ok: " : "failed: ") << r.humanMessage; }
void PrintTo(const ShortcutRunResult& r, std::ostream* os) { *os << (r.ok ? "ok: " : "failed: ") << r.message; }

namespace {

using namespace std::chrono_literals;
using testing::runTask;

class ScriptBridgesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureCoreApplication(); }
  testing::TempHome temp;
  testing::FakePrograms fakes{temp.path()};
};

TEST_F(ScriptBridgesTest, AnAppActionAnswersFromExitStatusOutputAndErrorText) {
  const AppleScriptOperation& create = *AppleScriptCatalog::find("notes", "create");
  struct Case {
    std::string body;
    AppleScriptBridgeResult result;
  };
  const Case cases[] = {
      {"exit 0", {true, "Done."}},
      {"echo '  Music isn'\\''t open right now.  '", {true, "Music isn't open right now."}},
      {"echo 'execution error: Not authorized to send Apple events to Notes. (-1743)' >&2; exit 1",
       {false, "Couldn't complete that in Notes: execution error: Not authorized to send Apple events to Notes. (-1743)"}},
      {"exit 3", {false, "Couldn't complete that in Notes: exit 3"}},
  };
  for (const Case& c : cases) {
    platform::ScriptRunner runner(fakes.write("osascript", c.body));
    AppleScriptBridge bridge(runner);
    EXPECT_EQ(runTask(bridge.run(create, {"Groceries", "-milk\n\"eggs\""})), c.result) << c.body;
    EXPECT_EQ(fakes.recordedArguments(),
              (std::vector<std::string>{"-e", create.script, "--", "Groceries", "-milk\n\"eggs\""}));
  }
}

TEST_F(ScriptBridgesTest, AnAppActionPastItsLimitIsStoppedAndMissingAppleScriptIsNamed) {
  const AppleScriptOperation& list = *AppleScriptCatalog::find("notes", "list");
  platform::ScriptRunner slow(fakes.write("osascript", fakes.savePidLine() + "; exec sleep 30"), 300ms);
  EXPECT_EQ(runTask(AppleScriptBridge(slow).run(list, {})),
            (AppleScriptBridgeResult{false, "Notes didn't respond in time, so I stopped."}));
  EXPECT_TRUE(fakes.savedProcessGone());

  platform::ScriptRunner missing(fakes.missing("osascript"));
  EXPECT_EQ(runTask(AppleScriptBridge(missing).run(list, {})),
            (AppleScriptBridgeResult{false, "AppleScript isn't available on Linux, so I can't do that in Notes."}));

  // A program that cannot start (its interpreter is missing).
  const std::filesystem::path brokenPath = temp.path() / "osascript-broken";
  std::ofstream(brokenPath) << "#!/nonexistent/interpreter\n";
  ::chmod(brokenPath.c_str(), 0755);
  platform::ScriptRunner broken(QString::fromStdString(brokenPath.string()));
  const AppleScriptBridgeResult notStarted = runTask(AppleScriptBridge(broken).run(list, {}));
  EXPECT_FALSE(notStarted.ok);
  EXPECT_TRUE(notStarted.humanMessage.starts_with("Couldn't run that action: ")) << notStarted.humanMessage;
}

TEST_F(ScriptBridgesTest, AShortcutAnswersItsOutputOrItsErrorAndTheLimitComesFirst) {
  struct Case {
    std::string body;
    std::chrono::milliseconds limit;
    ShortcutRunResult result;
  };
  const Case cases[] = {
      {"exit 0", 5s, {true, "OK"}},
      {"echo ' Logged 1 glass \n'", 5s, {true, "Logged 1 glass"}},
      {"echo \"Couldn't find shortcut\" >&2; exit 1", 5s, {false, "Couldn't find shortcut"}},
      {"exit 3", 5s, {false, "Exit code 3"}},
      // It would have succeeded a moment later: the limit still wins.
      {"sleep 2; exit 0", 300ms, {false, "“Log “Water” 2” didn't finish within 0.3s, so I stopped it."}},
  };
  for (const Case& c : cases) {
    platform::Shortcuts shortcuts({fakes.write("shortcuts", c.body), c.limit, 5s});
    EXPECT_EQ(runTask(ShortcutRunner(shortcuts).run("Log “Water” 2")), c.result) << c.body;
    EXPECT_EQ(fakes.recordedArguments(), (std::vector<std::string>{"run", "Log “Water” 2"}));
  }
  platform::Shortcuts missing({fakes.missing("shortcuts"), 30s, 10s});
  EXPECT_EQ(runTask(ShortcutRunner(missing).run("Log Water")),
            (ShortcutRunResult{false, "Shortcuts isn't available on Linux, so I can't run “Log Water”."}));
  EXPECT_EQ(limitSecondsText(30s), "30");
  EXPECT_EQ(limitSecondsText(1500ms), "1.5");
}

}  // namespace
}  // namespace kestro
