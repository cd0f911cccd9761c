/*
 * Runs app actions and shortcuts and compares the exact sentences they answer with. App actions go
 * through AppleScriptBridge to simulated media players, file manager and workspace, which record
 * what they were asked; shortcuts go through ShortcutRunner to a real child process, a small
 * script written for the test. Most checks therefore come in pairs: the answer, and the calls that
 * led to it. The simulated services keep their settings and their records until changed, so the
 * order of steps within a test matters.
 */
#include "app/automation/apple_script_bridge.h"
#include "app/automation/shortcut_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/testing/event_loop.h"
#include "app/testing/fake_program.h"
#include "app/testing/temp_home.h"
#include "platform/sim/sim_file_manager.h"
#include "platform/sim/sim_media_players.h"
#include "platform/sim/sim_workspace.h"

#include <QUrl>

namespace kestro {

// Lets GoogleTest print a readable result when a comparison fails. It is found through the
// argument's namespace, so it has to stand in kestro and not in the unnamed namespace below.
void PrintTo(const AppleScriptBridgeResult& r, std::ostream* os) { *os << (r.ok ? "ok: " : "failed: ") << r.humanMessage; }
void PrintTo(const ShortcutRunResult& r, std::ostream* os) { *os << (r.ok ? "ok: " : "failed: ") << r.message; }

namespace {

using namespace std::chrono_literals;
using testing::runTask;

class ScriptBridgesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureCoreApplication(); }
  // The app and action must be a pair the catalogue holds, since the entry found is dereferenced
  // straight away.
  AppleScriptBridgeResult run(const std::string& app, const std::string& action, std::vector<std::string> argv = {}) {
    return runTask(bridge.run(*AppleScriptCatalog::find(app, action), std::move(argv)));
  }
  testing::TempHome temp;
  testing::FakePrograms fakes{temp.path()};
  platform::SimMediaPlayers players;
  platform::SimFileManager fileManager;
  platform::SimWorkspace workspace;
  // Built from the three simulated services above, so it must stay declared after them.
  AppleScriptBridge bridge{{players, fileManager, workspace}};
};

// A table of one action per row: the player's answer goes in, the sentence and the recorded calls
// come out. Playing in Spotify is absent here because it may launch the application, which has a
// test of its own.
TEST_F(ScriptBridgesTest, AppActionsRunByTheirPairAndAnswerWithTheOperationsSentences) {
  using platform::MediaCommand;
  using platform::MediaPlayerAnswer;
  using S = MediaPlayerAnswer::Status;
  using Call = platform::SimMediaPlayers::Call;
  // Shortens the rows: only the status is required, and the rest stands for a player with nothing
  // to add.
  const auto answer = [](S status, bool playing = false, platform::MediaTrack track = {}, std::string error = {}) {
    return MediaPlayerAnswer{status, playing, std::move(track), std::move(error)};
  };
  struct Case {
    std::string app, action;
    std::optional<MediaPlayerAnswer> answer;  // absent: a plain "done"
    AppleScriptBridgeResult result;
    // What the player must have been asked, in order. A row without a command is a question about
    // the current track; an empty list means the player was not asked at all.
    std::vector<Call> calls;
  };
  // A player that is not running counts as success with a plain statement, while one that refuses,
  // fails or times out is a failure. For the current track, a blank title gives way to the file
  // name from the address, with %20 decoded to a space, and a paused track is not named.
  const Case cases[] = {
      {"music", "pause", {}, {true, "Paused Music."}, {{"", MediaCommand::pause}}},
      {"music", "play", {}, {true, "Music is playing."}, {{"", MediaCommand::play}}},
      {"music", "playpause", {}, {true, "Toggled playback in Music."}, {{"", MediaCommand::playPause}}},
      {"music", "next_track", {}, {true, "Skipped to the next track in Music."}, {{"", MediaCommand::next}}},
      {"music", "previous_track", {}, {true, "Went back a track in Music."}, {{"", MediaCommand::previous}}},
      {"spotify", "pause", {}, {true, "Paused Spotify."}, {{"spotify", MediaCommand::pause}}},
      {"spotify", "next_track", {}, {true, "Skipped to the next track in Spotify."}, {{"spotify", MediaCommand::next}}},
      {"music", "now_playing", answer(S::done, true, {"First Song", {"The Testers", "A Guest"}, ""}),
       {true, "First Song — The Testers, A Guest"}, {{"", std::nullopt}}},
      {"music", "now_playing", answer(S::done, true, {" ", {}, "file:///srv/m/Some%20Tune.mp3"}),
       {true, "Some Tune.mp3"}, {{"", std::nullopt}}},
      {"spotify", "now_playing", answer(S::done, false, {"Old Song", {"Band"}, ""}),
       {true, "Spotify is open but nothing is playing."}, {{"spotify", std::nullopt}}},
      {"music", "now_playing", answer(S::notRunning), {true, "Music isn't open right now."}, {{"", std::nullopt}}},
      {"music", "pause", answer(S::notRunning), {true, "Music isn't open right now."}, {{"", MediaCommand::pause}}},
      {"spotify", "previous_track", answer(S::notRunning), {true, "Spotify isn't open right now."},
       {{"spotify", MediaCommand::previous}}},
      // A player that declines, errs or keeps silent is never reported as done.
      {"music", "pause", answer(S::refused), {false, "Music can't pause right now."}, {{"", MediaCommand::pause}}},
      {"music", "next_track", answer(S::refused), {false, "Music can't skip to the next track right now."},
       {{"", MediaCommand::next}}},
      {"spotify", "playpause", answer(S::timedOut), {false, "Spotify didn't respond in time, so I stopped."},
       {{"spotify", MediaCommand::playPause}}},
      {"music", "now_playing", answer(S::timedOut), {false, "Music didn't respond in time, so I stopped."},
       {{"", std::nullopt}}},
      {"music", "play", answer(S::failed, false, {}, "No file loaded"),
       {false, "Couldn't complete that in Music: No file loaded"}, {{"", MediaCommand::play}}},
      // Notes has no desktop standard to run through.
      {"notes", "list", {}, {false, "Notes isn't available on Linux, so I can't do that."}, {}},
      {"notes", "create", {}, {false, "Notes isn't available on Linux, so I can't do that."}, {}},
  };
  for (const Case& c : cases) {
    // New players for each row, so the recorded calls belong to that row alone. The file manager
    // and workspace are shared, which lets the two checks after the loop cover the whole table.
    platform::SimMediaPlayers fresh;
    if (c.answer) fresh.queue(*c.answer);
    AppleScriptBridge sut({fresh, fileManager, workspace});
    const std::vector<std::string> argv = c.app == "notes" ? std::vector<std::string>{"Plan", "-milk"} : std::vector<std::string>{};
    EXPECT_EQ(runTask(sut.run(*AppleScriptCatalog::find(c.app, c.action), argv)), c.result) << c.app << " " << c.action;
    EXPECT_EQ(fresh.calls(), c.calls) << c.app << " " << c.action;
  }
  // No row may launch an application or show a file, not even those where the player is not
  // running.
  EXPECT_TRUE(workspace.openedApplications().empty());
  EXPECT_TRUE(fileManager.shown().empty());
}

TEST_F(ScriptBridgesTest, SpotifyPlayStartsSpotifyWhenItIsNotRunning) {
  using S = platform::MediaPlayerAnswer::Status;
  // Only the first answer is queued; the simulated player reports success after that. The expected
  // path is play, not running, launch, wait for the player, play again, which makes the two calls
  // counted below.
  players.queue({S::notRunning, false, {}, {}});
  EXPECT_EQ(run("spotify", "play"), (AppleScriptBridgeResult{true, "Spotify is playing."}));
  EXPECT_EQ(workspace.openedApplications(), std::vector<std::string>{"Spotify"});
  EXPECT_EQ(players.waitedFor(), std::vector<std::string>{"spotify"});
  EXPECT_EQ(players.calls().size(), 2u);

  players.queue({S::notRunning, false, {}, {}});
  // The launch succeeds but the player never turns up, so the wait ends in the time-out sentence.
  players.setAppearsWhenWaitedFor(false);
  EXPECT_EQ(run("spotify", "play"), (AppleScriptBridgeResult{false, "Spotify didn't respond in time, so I stopped."}));

  players.queue({S::notRunning, false, {}, {}});
  workspace.setApplicationFailure("No application named “Spotify” is installed.");
  EXPECT_EQ(run("spotify", "play"),
            (AppleScriptBridgeResult{false, "Couldn't complete that in Spotify: No application named “Spotify” is installed."}));
  // Still two waits, from the first two rounds: a launch that fails is reported at once, without
  // waiting for a player.
  EXPECT_EQ(players.waitedFor().size(), 2u);

  // The music app is whichever player there is: nothing is launched for it.
  players.queue({S::notRunning, false, {}, {}});
  EXPECT_EQ(run("music", "play"), (AppleScriptBridgeResult{true, "Music isn't open right now."}));
  // Three launches, all from the Spotify rounds above and including the one that failed; the music
  // request added none.
  EXPECT_EQ(workspace.openedApplications().size(), 3u);
}

// Follows the reveal action from the normal case to its fallback and its failures. Only the
// absence of a file manager leads to opening the folder; a time-out or an error is reported as it
// is.
TEST_F(ScriptBridgesTest, RevealShowsTheItemInTheFileManagerElseOpensItsFolder) {
  using F = platform::FileManagerAnswer::Status;
  const std::filesystem::path folder = temp.path() / "Tax papers";
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "Report 1.pdf").string();
  std::ofstream(file) << "%PDF";

  // The space in the folder name is deliberate input for the address check further down; the file
  // manager itself gets the plain path.
  EXPECT_EQ(run("finder", "reveal", {file}), (AppleScriptBridgeResult{true, "Revealed " + file + " in the file manager."}));
  EXPECT_EQ(fileManager.shown(), std::vector<std::string>{file});

  fileManager.setAnswer({F::noFileManager, {}});
  EXPECT_EQ(run("finder", "reveal", {file}),
            (AppleScriptBridgeResult{true, "Opened the folder " + folder.string() + " — Report 1.pdf is in it."}));
  // Built with Qt because the temporary folder's path differs between runs. The search for
  // Tax%20papers below then fixes the encoding itself, so the expected value is not merely
  // compared with its own method.
  const std::string folderURL =
      QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString(QUrl::FullyEncoded).toStdString();
  EXPECT_EQ(workspace.openedURLs(), std::vector<std::string>{folderURL});
  EXPECT_NE(folderURL.find("Tax%20papers"), std::string::npos);
  // Now the fallback fails as well, and the message names the folder that could not be opened, not
  // the file. The setting stays in force for the rest of the test.
  workspace.setAcceptsURLs(false);
  EXPECT_EQ(run("finder", "reveal", {file}),
            (AppleScriptBridgeResult{false, "Couldn't complete that in the file manager: nothing here could open " + folder.string() + "."}));

  fileManager.setAnswer({F::timedOut, {}});
  EXPECT_EQ(run("finder", "reveal", {file}), (AppleScriptBridgeResult{false, "The file manager didn't respond in time, so I stopped."}));
  fileManager.setAnswer({F::failed, "No such interface"});
  EXPECT_EQ(run("finder", "reveal", {file}), (AppleScriptBridgeResult{false, "Couldn't complete that in the file manager: No such interface"}));

  // Paths that cannot be shown are refused before the file manager is asked.
  const std::size_t asked = fileManager.shown().size();
  const std::pair<std::string, std::string> refused[] = {
      {"Tax papers/Report 1.pdf", "Couldn't complete that in the file manager: Tax papers/Report 1.pdf isn't an absolute path."},
      {folder.string() + "/gone.pdf", "Couldn't complete that in the file manager: there's nothing at " + folder.string() + "/gone.pdf."},
      {file + "\n", "run_app_action won't use a path that holds a control character: '" + file + "\\u000A'."},
      {std::string("/etc\0/passwd", 12), "run_app_action won't use a path that holds a control character: '/etc\\u0000/passwd'."},
  };
  for (const auto& [path, message] : refused)
    EXPECT_EQ(run("finder", "reveal", {path}), (AppleScriptBridgeResult{false, message})) << path;
  // The count taken before the loop is unchanged, so the refusals came without a request to the
  // file manager.
  EXPECT_EQ(fileManager.shown().size(), asked);
}

// Each row is a script body with its time limit and the answer expected. Together they cover
// output, error text, a bare exit code and the time limit.
TEST_F(ScriptBridgesTest, AShortcutAnswersItsOutputOrItsErrorAndTheLimitComesFirst) {
  struct Case {
    std::string body;
    std::chrono::milliseconds limit;
    ShortcutRunResult result;
  };
  // Silent success becomes OK, and a silent failure names its exit code. The spaces and line break
  // around the output are gone before ShortcutRunner sees it, as it hands the output on unchanged.
  // The 300 ms limit is far below the two seconds of sleep, so that row does not hinge on exact
  // timing.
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
    // The name holds spaces and quotation marks and must still arrive as a single argument after
    // run. This holds for the stopped script too.
    EXPECT_EQ(fakes.recordedArguments(), (std::vector<std::string>{"run", "Log “Water” 2"}));
  }
  // With no program to start, the answer is a sentence about Linux instead of an exit code or a
  // time-out.
  platform::Shortcuts missing({fakes.missing("shortcuts"), 30s, 10s});
  EXPECT_EQ(runTask(ShortcutRunner(missing).run("Log Water")),
            (ShortcutRunResult{false, "Shortcuts isn't available on Linux, so I can't run “Log Water”."}));
  EXPECT_EQ(limitSecondsText(30s), "30");
  EXPECT_EQ(limitSecondsText(1500ms), "1.5");
}

}  // namespace
}  // namespace kestro
