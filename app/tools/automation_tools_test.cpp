/*
 * Drives the automation and message tools through a handler table, over fake scripts for the two
 * external programs and simulated contacts, players, file manager and workspace. A call goes from
 * the table to a tool, which trims and checks its arguments, and then on to a bridge or runner.
 * The tests compare the exact answer text and then ask the fakes what reached them, which is how a
 * refusal is shown to have had no effect. The search limit parser is tested by calling it
 * directly.
 */
#include "app/tools/automation_tools.h"
#include "app/tools/message_tools.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/testing/event_loop.h"
#include "app/testing/fake_program.h"
#include "app/testing/temp_home.h"
#include "core/messages/chat_db_fixture.h"
#include "platform/sim/sim_contacts.h"
#include "platform/sim/sim_file_manager.h"
#include "platform/sim/sim_media_players.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

// The members build on one another in declaration order: the fake programs live under temp, the
// runners take the paths of the written scripts, and the bridges and tools refer to what stands
// above them. Moving one above something it uses would hand it an object not yet constructed. The
// table comes last, so its handlers are destroyed before the tools they call.
class AutomationToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureCoreApplication();
    tools.registerInto(table);
    messageTools.registerInto(table);
  }
  // Looks the handler up by tool name and runs its task to the end. The lookup result is
  // dereferenced directly, so the name has to be one that SetUp registered.
  ToolExecutionResult run(const std::string& name, std::map<std::string, std::string> args = {}) {
    return runTask((*table.find(name))(ToolCall("id", name, std::move(args), ToolOrigin::builtin(), std::nullopt), {}));
  }

  testing::TempHome temp;
  testing::FakePrograms fakes{temp.path()};
  platform::SimWorkspace workspace;
  platform::ScriptRunner scripts{fakes.write("osascript", "echo \"$3|$4|$5\"")};
  // The script echoes its second argument, the place where the shortcut's name is expected, so the
  // answer "ran Log Water" proves both the position and the trimming.
  platform::Shortcuts shortcutsProgram{{fakes.write("shortcuts", "echo \"ran $2\""), 5s, 5s}};
  ShortcutRunner shortcuts{shortcutsProgram};
  platform::SimMediaPlayers players;
  platform::SimFileManager fileManager;
  AppleScriptBridge appleScript{{players, fileManager, workspace}};
  AutomationTools tools{{workspace, shortcuts, appleScript}};
  platform::SimContacts contacts{{{"Maya", "Lopez", "", "", {"+1 555 123 4567"}, {}}}};
  MessagesBridge bridge{{contacts, scripts, [] { return std::string(); }}, {}};
  MessageTools messageTools{bridge};
  ToolHandlerTable table;
};

TEST_F(AutomationToolsTest, RunShortcutHandsTheTrimmedNameOverAndReturnsItsAnswer) {
  EXPECT_EQ(run("run_shortcut", {{"name", "  Log Water \n"}}).humanMessage, "ran Log Water");
  EXPECT_TRUE(run("run_shortcut", {{"name", "Log Water"}}).success);
  // Forgets the two runs above, so that the ran() check below speaks for the blank name alone.
  fakes.forget();
  const auto empty = run("run_shortcut", {{"name", " "}});
  EXPECT_FALSE(empty.success);
  EXPECT_EQ(empty.humanMessage, "run_shortcut needs a non-empty 'name'.");
  EXPECT_FALSE(fakes.ran());
}

TEST_F(AutomationToolsTest, OpenAppLaunchesByNameAndRefusesPathsAndLineBreaks) {
  const auto opened = run("open_app", {{"name", " Firefox "}});
  EXPECT_TRUE(opened.success);
  EXPECT_EQ(opened.humanMessage, "Opened Firefox.");
  // Set after the Firefox call, so that one still succeeds. The tool hands the workspace's own
  // text back as its answer.
  workspace.setApplicationFailure("No application named “Nope” is installed.");
  const auto missing = run("open_app", {{"name", "Nope"}});
  EXPECT_FALSE(missing.success);
  EXPECT_EQ(missing.humanMessage, "No application named “Nope” is installed.");

  // The last name carries a NUL, so its length is given: 4 + 1 + 3 = 8. Built from the literal
  // alone, the string would end at the NUL and be the acceptable name "Fire".
  const std::pair<std::string, std::string> refused[] = {
      {"", "open_app needs a non-empty 'name'."},
      {"/usr/share/applications/firefox.desktop", "open_app 'name' must be an app display name (no slashes or newlines)."},
      {"Fire\nfox", "open_app 'name' must be an app display name (no slashes or newlines)."},
      {std::string("Fire\0fox", 8), "open_app 'name' must be an app display name (no slashes or newlines)."},
  };
  for (const auto& [name, message] : refused) {
    const auto result = run("open_app", {{"name", name}});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.humanMessage, message);
  }
  // A failed launch is still recorded, so Nope is listed. The four refused names are not, which
  // shows they were stopped before the workspace.
  EXPECT_EQ(workspace.openedApplications(), (std::vector<std::string>{"Firefox", "Nope"}));
}

TEST_F(AutomationToolsTest, RunAppActionChecksTheAllowListAndTheParametersBeforeRunning) {
  struct Case {
    std::map<std::string, std::string> args;
    std::string message;
  };
  // Without an app the message says "that app"; an unknown one is quoted trimmed. Text made of
  // blanks counts as empty, and "finder" is reported under the name Files.
  const Case refused[] = {
      {{{"action", "delete_all"}}, "‘delete_all’ in that app isn't an allowed action."},
      {{{"app", " Mail "}, {"action", "send"}}, "‘send’ in Mail isn't an allowed action."},
      {{{"app", "notes"}, {"action", "create"}, {"text", "  \n"}}, "Notes / create needs a non-empty ‘text’."},
      {{{"app", "finder"}, {"action", "reveal"}}, "Files / reveal needs a non-empty ‘target’."},
  };
  for (const Case& c : refused) {
    const auto result = run("run_app_action", c.args);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.humanMessage, c.message);
  }
  // The scripts, the file manager and the players are each asked, since an action could have gone
  // out through a different one than expected.
  EXPECT_FALSE(fakes.ran());
  EXPECT_TRUE(fileManager.shown().empty());
  EXPECT_TRUE(players.calls().empty());

  // An optional title given as spaces is no refusal: the call reaches the bridge.
  EXPECT_EQ(run("run_app_action", {{"app", " NOTES "}, {"action", "Create"}, {"target", "  "}, {"text", "milk"}}).humanMessage,
            "Notes isn't available on Linux, so I can't do that.");
  // Values reach the bridge trimmed, and cut to 4000 characters.
  const std::string file = (temp.path() / "Plan B.txt").string();
  // The file has to exist, as revealing a path with nothing at it is answered with a failure. The
  // temporary stream closes at the end of this statement, so the content is on disk before the
  // call.
  std::ofstream(file) << "b";
  const auto revealed = run("run_app_action", {{"app", "Files"}, {"action", "reveal"}, {"target", "  " + file + "\n"}});
  EXPECT_TRUE(revealed.success);
  EXPECT_EQ(revealed.humanMessage, "Revealed " + file + " in the file manager.");
  // The target has 1 + 4998 + 1 = 5000 characters. Cut to 4000 it keeps the slash and 3999
  // letters, which is the path the answer quotes.
  const auto cut = run("run_app_action", {{"app", "finder"}, {"action", "reveal"}, {"target", "/" + std::string(4998, 'a') + "é"}});
  EXPECT_EQ(cut.humanMessage, "Couldn't complete that in the file manager: there's nothing at /" + std::string(3999, 'a') + ".");
  EXPECT_EQ(fileManager.shown(), std::vector<std::string>{file});
  // A read runs at once and answers what plays.
  players.queue({platform::MediaPlayerAnswer::Status::done, true, {"Blue", {"Joni Mitchell"}, ""}, {}});
  EXPECT_EQ(run("run_app_action", {{"app", "music"}, {"action", "now_playing"}}).humanMessage, "Blue — Joni Mitchell");
}

TEST_F(AutomationToolsTest, SearchLimitsAreWholeNumbersOrTheDefault) {
  // One leading sign is accepted and nothing may surround the digits, so "7 " gives the default 5.
  // Zero and negative numbers come back as they are, without clamping. The largest 64-bit value
  // still parses, while the twenty-digit number overflows and gives 5.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"", 5}, {"20", 20}, {"+3", 3}, {"-3", -3}, {"0", 0}, {"7 ", 5}, {" 7", 5}, {"seven", 5},
      {"+-3", 5}, {"++3", 5}, {"--3", 5}, {"+", 5}, {"-", 5}, {"3.0", 5}, {"99999999999999999999", 5},
      {"9223372036854775807", INT64_MAX},
  };
  for (const auto& [text, limit] : cases) EXPECT_EQ(MessageTools::searchLimit(text), limit) << text;
}

TEST_F(AutomationToolsTest, MessageToolsRefuseMissingArgumentsAndOverlongTexts) {
  struct Case {
    std::string tool;
    std::map<std::string, std::string> args;
    std::string message;
  };
  // An absent argument and a blank one get the same answer. The last text is 500 characters over
  // the limit, and the message quotes its actual length.
  const Case refused[] = {
      {"read_imessage_from", {{"name", " "}}, "read_imessage_from needs a non-empty 'name'."},
      {"search_imessage_history", {}, "search_imessage_history needs a non-empty 'name'."},
      {"search_imessage_history", {{"name", "Maya"}, {"query", "\n"}},
       "search_imessage_history needs a non-empty 'query' — a few keywords from the message you're looking for."},
      {"send_imessage", {{"text", "hi"}}, "send_imessage needs a non-empty 'to'."},
      {"send_imessage", {{"to", "Maya Lopez"}, {"text", "   "}}, "send_imessage needs a non-empty 'text'."},
      {"send_imessage", {{"to", "Maya Lopez"}, {"text", std::string(1500, 'b')}},
       "send_imessage 'text' is 1500 characters; the limit is 1000 — shorten it or send it in parts."},
  };
  for (const Case& c : refused) {
    const auto result = run(c.tool, c.args);
    EXPECT_FALSE(result.success) << c.tool;
    EXPECT_EQ(result.humanMessage, c.message);
  }
  // No contact lookup happened either: arguments are checked before the address book is read.
  EXPECT_FALSE(fakes.ran());
  EXPECT_EQ(contacts.enumerations(), 0);

  // Exactly 1000 characters (surrounding spaces aside) go out, trimmed.
  const std::string thousand = std::string(999, 'c') + "é";
  // The text is 999 + 1 = 1000 characters but 1001 bytes in UTF-8, so a limit counted in bytes, or
  // before trimming, would refuse it.
  const auto sent = run("send_imessage", {{"to", " Maya Lopez "}, {"text", "  " + thousand + "\n"}});
  EXPECT_TRUE(sent.success) << sent.humanMessage;
  EXPECT_EQ(sent.humanMessage, "Sent to Maya Lopez.");
  EXPECT_EQ(fakes.recordedArguments().at(4), thousand);
}

TEST_F(AutomationToolsTest, MessageToolsHandTheBridgesAnswerBack) {
  const auto read = run("read_imessage_from", {{"name", "Maya"}});
  EXPECT_FALSE(read.success);
  EXPECT_EQ(read.humanMessage,
            "Reading Messages history isn't available on this computer: Kestro has no Messages database to read "
            "here.");
  // A limit that is no number does not fail the call, as it falls back to the default. What gets
  // reported is the person who can't be found.
  const auto search = run("search_imessage_history", {{"name", "Zed"}, {"query", "wifi"}, {"limit", "twenty"}});
  EXPECT_EQ(search.humanMessage, "I don't see anyone named Zed in your Contacts.");
}

}  // namespace
}  // namespace kestro
