/*
 * Runs the folder tools, and the undo tool that shares their history, against a temporary home
 * folder on the real disk. The helper run goes through the handler table as a real call would and
 * waits for the answer, so registration and the hop to the worker thread are tested along with the
 * rules. Most expectations compare whole messages, which makes the wording part of the contract.
 * Tests that need a call still in flight, or a cancelled token, use the table directly instead.
 */
#include "app/tools/folder_tools.h"
#include "app/tools/undo_tool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <future>

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "core/text/text.h"
#include "core/tools/file_organizer.h"
#include "platform/sim/sim_calendar.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::runTask;

// Each test gets its own home, history and tools, since GoogleTest builds a new fixture object per
// test.
class FolderToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because the coroutines need a Qt event loop to be resumed.
    testing::ensureCoreApplication();
    // The temporary path may itself contain a link. The canonical form makes written and real
    // locations agree, so only the links a test creates matter, and messages can be compared with
    // home directly.
    home = fs::canonical(temp.path()).string();
    fs::create_directories(home + "/Desktop");
    // A sibling of home that begins with the same text: a rule that compared bare string prefixes
    // would wrongly take it for a folder inside home. It lies beside the temporary home, so
    // TearDown removes it separately.
    outside = home + "-outside";
    fs::create_directories(outside);
    env.home = home;
    env.zoneId = "UTC";
    env.localeId = "en_US";
    // The tools take their own copy of env, so env must be filled first. A test that changes it
    // later has to build them again.
    tools.emplace(history, env);
  }
  void TearDown() override { fs::remove_all(outside); }
  // Parent folders are made as needed and an existing file is overwritten. The default content is
  // one byte, which shows up in the expected sizes.
  void touch(const std::string& relative, const std::string& content = "x") {
    fs::create_directories(fs::path(home + "/" + relative).parent_path());
    std::ofstream(home + "/" + relative) << content;
  }
  ToolExecutionResult run(const std::string& name, std::map<std::string, std::string> args) {
    ToolHandlerTable table;
    tools->registerInto(table);
    undo.registerInto(table);
    // The table lives only in this function, which is enough because runTask returns after the
    // task has finished.
    return runTask((*table.find(name))(ToolCall("id", name, std::move(args), ToolOrigin::builtin(), std::nullopt), {}));
  }
  std::string listing(const std::string& path, bool hidden = false) {
    // "yes" stands for off and "TRUE" for on, so each listing also checks that only the word true
    // counts, in any letter case.
    return run("list_folder", {{"path", path}, {"include_hidden", hidden ? "TRUE" : "yes"}}).humanMessage;
  }

  testing::TempHome temp;
  std::string home, outside;
  ToolEnvironment env;
  // The history and the calendar must be declared before undo, which is initialised from both.
  ActionHistory history;
  platform::SimCalendar calendar;
  std::optional<FolderTools> tools;
  UndoTool undo{history, calendar};
};

TEST_F(FolderToolsTest, ListingSortsFoldersFirstByNumbersAndSaysHowMuchIsLeft) {
  // The request is in lower case but the answer shows the name as it is on disk.
  EXPECT_EQ(run("list_folder", {{"path", "desktop"}}).humanMessage, "'Desktop' is empty.");
  // 1234 bytes are shown as "1 KB": units are decimal and small sizes are rounded to whole ones.
  touch("Desktop/img10.png", std::string(1234, 'x'));
  touch("Desktop/img2.png");
  touch("Desktop/.secret");
  fs::create_directories(home + "/Desktop/zeta");
  fs::create_directories(home + "/Desktop/Alpha");
  // Four spellings of the same folder must give the same listing: relative, relative in the wrong
  // case, with a tilde, and absolute.
  for (const std::string& path : std::vector<std::string>{"Desktop", "desktop", "~/Desktop", home + "/Desktop"}) {
    const auto lines = text::split(listing(path), '\n');
    // One header and four entries; the hidden file is neither listed nor counted.
    ASSERT_EQ(lines.size(), 5u) << path;
    EXPECT_EQ(lines[0], home + "/Desktop — 2 files, 2 folders:");
    EXPECT_EQ(lines[1], "[folder] Alpha/");
    EXPECT_EQ(lines[2], "[folder] zeta/");
    // rfind with position 0 tests only the beginning, because the date that follows depends on the
    // day of the run. img2 must come before img10, which plain character order would reverse.
    EXPECT_EQ(lines[3].rfind("img2.png (1 byte, ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("img10.png (1 KB, ", 0), 0u) << lines[4];
  }
  EXPECT_NE(listing("Desktop", true).find(".secret"), std::string::npos);

  // Sizes are written with a point in every locale (the comma-locale run checks it).
  touch("Media/clip.mov");
  // Sets the length without writing the content, so even the file of several gigabytes below is
  // quick to make.
  fs::resize_file(home + "/Media/clip.mov", 1'500'000);
  touch("Media/film.mkv");
  fs::resize_file(home + "/Media/film.mkv", 3'460'000'000);
  const auto media = text::split(listing("~/Media"), '\n');
  ASSERT_EQ(media.size(), 3u);
  EXPECT_EQ(media[1].rfind("clip.mov (1.5 MB, ", 0), 0u) << media[1];
  EXPECT_EQ(media[2].rfind("film.mkv (3.46 GB, ", 0), 0u) << media[2];

  fs::create_directories(home + "/Big");
  for (int i = 0; i < 620; ++i) touch("Big/file" + std::to_string(i) + ".txt");
  const auto big = text::split(listing("~/Big"), '\n');
  // One header, 500 entries and the closing line. The header still counts all 620 files, and the
  // remainder is 620 - 500 = 120.
  ASSERT_EQ(big.size(), 502u);
  EXPECT_EQ(big[0], home + "/Big — 620 files, 0 folders:");
  EXPECT_EQ(big[1].rfind("file0.txt", 0), 0u);
  EXPECT_EQ(big[2].rfind("file1.txt", 0), 0u);
  EXPECT_EQ(big[501], "…and 120 more entries not shown. Organize these first, then list again.");

  // The line feed is trimmed away with the space, so this is reported as an empty path and not as
  // a control character.
  EXPECT_EQ(run("list_folder", {{"path", " \n"}}).humanMessage, "list_folder needs a non-empty 'path' (e.g. '~/Desktop').");
  EXPECT_EQ(run("list_folder", {{"path", "Nope"}}).humanMessage, "No folder at '" + home + "/Nope'.");
  EXPECT_EQ(run("list_folder", {{"path", "Desktop/img2.png"}}).humanMessage,
            "'" + home + "/Desktop/img2.png' is a file, not a folder.");
  touch("Single/one.txt");
  EXPECT_TRUE(text::endsWith(text::split(listing("Single"), '\n')[0], "1 files, 0 folders:"));
}

TEST_F(FolderToolsTest, MovesIntoFoldersRenamesAndNeverOverwrites) {
  touch("Desktop/a.png");
  touch("Desktop/b.png");
  touch("Desktop/c.png");
  touch("Desktop/Images2/c.png");
  fs::create_directories(home + "/Desktop/Existing");
  // In order: into a folder that doesn't exist yet, marked by its slash; into an existing folder
  // without a slash; onto an occupied path; and a source that isn't there.
  const std::string moves = R"([{"from":"~/Desktop/a.png","to":"~/Desktop/Images/"},
                                {"from":"Desktop/b.png","to":"~/Desktop/Existing"},
                                {"from":"Desktop/c.png","to":"Desktop/Images2/c.png"},
                                {"from":"Desktop/ghost.png","to":"Desktop/Images/"}])";
  const ToolExecutionResult result = run("move_file", {{"moves", moves}});
  // Two refusals don't make the batch a failure, because two moves were made.
  ASSERT_TRUE(result.success) << result.humanMessage;
  EXPECT_EQ(result.humanMessage,
            "Moved 2 of 4 items.\nNOT moved:\nSkipped 'Desktop/c.png' — something already exists at "
            "'Desktop/Images2/c.png' (never overwrites).\n'Desktop/ghost.png' doesn't exist — check the exact name with "
            "list_folder.\n(The user can say \"undo\" to put everything back.)");
  EXPECT_TRUE(fs::exists(home + "/Desktop/Images/a.png"));
  EXPECT_TRUE(fs::exists(home + "/Desktop/Existing/b.png"));
  // The record counts the items that moved, not the four that were asked for.
  EXPECT_EQ(history.newest()->description, "moved 2 items");

  // Renaming to a path where nothing is takes the new name.
  touch("Desktop/d.png");
  // Without a slash and with nothing at the target, the last part is the new name, taken as given
  // with no extension added.
  EXPECT_TRUE(run("move_file", {{"moves", R"([{"from":"Desktop/d.png","to":"Desktop/Renamed"}])"}}).success);
  EXPECT_TRUE(fs::is_regular_file(home + "/Desktop/Renamed"));
  EXPECT_EQ(history.newest()->description, "moved 1 item");

  // Both moves break a rule, so the batch fails as a whole. Only the first sentence is compared
  // exactly.
  const ToolExecutionResult none =
      run("move_file", {{"moves", R"([{"from":"Desktop/Images","to":"Desktop/Images/sub"},{"from":"Library/x","to":"Desktop"}])"}});
  EXPECT_FALSE(none.success);
  EXPECT_EQ(none.humanMessage.rfind("No files were moved:\nCan't move 'Desktop/Images' into itself.\n", 0), 0u) << none.humanMessage;
  // Still the two batches that moved something; the failed one left no record.
  EXPECT_EQ(history.stack().size(), 2u);
}

TEST_F(FolderToolsTest, LinksCannotCarryAWriteOutOfHomeOrIntoLibrary) {
  touch("Desktop/note.txt");
  fs::create_directories(home + "/Library/Secrets");
  fs::create_directory_symlink(outside, home + "/Escape");
  // Written as ~/Shelf this looks like an ordinary folder in home. Only its real location shows
  // that it is in ~/Library.
  fs::create_directory_symlink(home + "/Library/Secrets", home + "/Shelf");
  // The link's target doesn't exist, so a check that followed the link would take the path for
  // free.
  fs::create_symlink(home + "/nowhere.txt", home + "/Desktop/dangling.txt");
  std::ofstream(outside + "/theirs.txt") << "x";

  struct Case {
    std::string from, to;
  };
  const Case refused[] = {
      {"Desktop/note.txt", "Escape/"},                 // out of home
      {"Desktop/note.txt", "Shelf/note.txt"},          // into ~/Library
      {"Escape/theirs.txt", "Desktop/"},               // in from outside
      {"Desktop/note.txt", "Desktop/dangling.txt"},    // a dangling link at the target
  };
  // Each case is a batch of its own, so a move that got through would turn that batch's answer
  // into a success and be seen.
  for (const auto& c : refused) {
    const std::string moves = R"([{"from":")" + c.from + R"(","to":")" + c.to + R"("}])";
    const ToolExecutionResult result = run("move_file", {{"moves", moves}});
    EXPECT_FALSE(result.success) << c.to;
    EXPECT_EQ(result.humanMessage.rfind("No files were moved:\n", 0), 0u) << result.humanMessage;
  }
  EXPECT_TRUE(fs::exists(home + "/Desktop/note.txt"));
  // A default-constructed directory_iterator is the end, so this counts entries: only theirs.txt
  // may be there.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);
  EXPECT_TRUE(fs::is_empty(home + "/Library/Secrets"));

  // The same links must also stop folder creation, which has its own path through the checks.
  for (const std::string path : {"Escape/new", "Shelf/new", "Desktop/dangling.txt"}) {
    const ToolExecutionResult result = run("create_folder", {{"path", path}});
    EXPECT_FALSE(result.success) << path << ": " << result.humanMessage;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);
  EXPECT_TRUE(fs::is_empty(home + "/Library/Secrets"));
  EXPECT_EQ(run("list_folder", {{"path", "Escape"}}).humanMessage,
            "'" + home + "/Escape' leads outside your home folder through a symbolic link — list_folder won't follow it.");
}

// A NUL ends the path for the kernel: "~/Documents\u0000/x" would pass every rule as a path below
// ~/Documents and then move ~/Documents itself. Every file tool refuses control characters first.
TEST_F(FolderToolsTest, PathsWithControlCharactersAreRefusedBeforeAnyOtherRule) {
  touch("Documents/keep.txt");
  // The length is given because the constructor would otherwise stop at the NUL: 11 characters for
  // "~/Documents", one for the NUL and two for "/x" make 14.
  const std::string nul("~/Documents\0/x", 14);
  // In a raw string the escape stays as text, so it is the JSON parser that turns it into a NUL.
  const std::string movesWithNul = R"([{"from": "~/Documents\u0000/x", "to": "~/Desktop/"}])";
  // The doubled backslash is deliberate: the message must show the character as a readable escape,
  // not contain it.
  const std::string shown = "'~/Documents\\u0000/x'.";
  struct Case {
    std::string tool;
    std::map<std::string, std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"move_file", {{"moves", movesWithNul}}, "move_file won't use a path that holds a control character: " + shown},
      {"move_file", {{"moves", R"([{"from": "~/Desktop/a", "to": "~/Desktop/b\nc"}])"}},
       "move_file won't use a path that holds a control character: '~/Desktop/b\\u000Ac'."},
      {"create_folder", {{"path", nul}}, "create_folder won't use a path that holds a control character: " + shown},
      {"list_folder", {{"path", nul}}, "list_folder won't use a path that holds a control character: " + shown},
  };
  for (const Case& c : cases) {
    const ToolExecutionResult result = run(c.tool, c.args);
    EXPECT_FALSE(result.success) << c.tool;
    EXPECT_EQ(result.humanMessage, c.message);
  }
  EXPECT_TRUE(fs::exists(home + "/Documents/keep.txt"));
  // This would exist if the kernel had cut the path at the NUL and Documents itself had been moved
  // to the desktop.
  EXPECT_FALSE(fs::exists(home + "/Desktop/Documents"));
  EXPECT_FALSE(fs::exists(home + "/Documents/x"));
}

// Kestro's own folders (where it keeps skills, memory and settings) are off limits to the file
// tools wherever they are, also when they are not hidden.
TEST_F(FolderToolsTest, KestrosOwnFoldersAreOffLimits) {
  // The folder is inside home and its name has no leading dot, so neither of those rules can be
  // what refuses it.
  env.ownFolders = {home + "/KestroData"};
  // Replaces the tools from SetUp, whose copy of env doesn't have the own folder.
  tools.emplace(history, env);
  touch("KestroData/Skills/a.md");
  touch("Desktop/evil.md");
  // The refusal names the full target with evil.md added, which shows that the rule was applied to
  // the final path.
  EXPECT_EQ(run("move_file", {{"moves", R"([{"from": "~/Desktop/evil.md", "to": "~/KestroData/Skills/"}])"}}).humanMessage,
            "No files were moved:\n'KestroData/Skills/evil.md' is where Kestro keeps its own data \u2014 off limits.");
  EXPECT_EQ(run("create_folder", {{"path", "~/KestroData/Skills/new"}}).humanMessage,
            "'KestroData/Skills/new' is where Kestro keeps its own data \u2014 off limits.");
  EXPECT_FALSE(fs::exists(home + "/KestroData/Skills/evil.md"));
}

TEST_F(FolderToolsTest, TheFileWorkRunsOffTheMainThreadAndTheResultComesBackOnIt) {
  // Every worker thread is held: a tool that did its file work on the calling thread would have
  // done it before its call returned.
  struct OneWorker {
    // The members are initialised in this order, so the old limit is read before the constructor
    // lowers it. The destructor restores it even when a failed ASSERT leaves the test early, which
    // matters because the pool is shared by the whole process.
    QThreadPool* pool = QThreadPool::globalInstance();
    int threads = pool->maxThreadCount();
    OneWorker() { pool->setMaxThreadCount(1); }
    ~OneWorker() { pool->setMaxThreadCount(threads); }
  } oneWorker;
  std::promise<void> release;
  // Occupies the only worker until release is set, so whatever is queued after it has to wait.
  QtConcurrent::run([held = release.get_future().share()] { held.wait(); });
  touch("Desktop/report.pdf");
  ToolHandlerTable table;
  tools->registerInto(table);
  // Returns the task without waiting for it, unlike run.
  const auto call = [&](std::string name, std::map<std::string, std::string> args) {
    return (*table.find(name))(ToolCall("id", name, std::move(args), ToolOrigin::builtin(), std::nullopt), {});
  };
  // QCoro tasks start at once, so each call has queued its job by the time it returns. With one
  // worker the jobs then run in the order of the calls.
  auto moving = call("move_file", {{"moves", R"([{"from":"Desktop/report.pdf","to":"Documents/"}])"}});
  auto creating = call("create_folder", {{"path", "Projects/2025"}});
  auto listing = call("list_folder", {{"path", "Desktop"}});
  // Nothing may have changed yet: the file is in its old place, no folder was made and no undo
  // record was pushed.
  EXPECT_TRUE(fs::exists(home + "/Desktop/report.pdf"));
  EXPECT_FALSE(fs::exists(home + "/Projects"));
  EXPECT_TRUE(history.stack().empty());

  release.set_value();
  const QThread* mainThread = QThread::currentThread();
  const ToolExecutionResult moved = runTask(std::move(moving));
  // Reading the thread again after the wait checks that the test itself goes on where it started.
  EXPECT_EQ(QThread::currentThread(), mainThread);
  EXPECT_TRUE(moved.success) << moved.humanMessage;
  EXPECT_TRUE(fs::exists(home + "/Documents/report.pdf"));
  ASSERT_EQ(history.stack().size(), 1u);  // the undo record, pushed on the main thread
  EXPECT_TRUE(runTask(std::move(creating)).success);
  EXPECT_TRUE(fs::is_directory(home + "/Projects/2025"));
  // Empty because the move was queued ahead of this listing and had already taken the only file
  // away.
  EXPECT_EQ(runTask(std::move(listing)).humanMessage, "'Desktop' is empty.");
}

TEST_F(FolderToolsTest, ACancelledBatchMakesNoFurtherMove) {
  touch("Desktop/a.txt");
  touch("Desktop/b.txt");
  ToolHandlerTable table;
  tools->registerInto(table);
  CancellationToken token;
  // Cancelled before the call, so a callback added to an already cancelled token must still run.
  // The worker then finds the flag set before its first move.
  token.cancel();
  const ToolExecutionResult stopped = runTask((*table.find("move_file"))(
      ToolCall("id", "move_file", {{"moves", R"([{"from":"Desktop/a.txt","to":"Old/"},{"from":"Desktop/b.txt","to":"Old/"}])"}},
               ToolOrigin::builtin(), std::nullopt),
      {"session", token}));
  EXPECT_FALSE(stopped.success);
  // Only the notice of the stop appears; the two untried moves get no sentences of their own.
  EXPECT_EQ(stopped.humanMessage, "No files were moved:\nStopped: the request was cancelled before this finished.");
  EXPECT_TRUE(fs::exists(home + "/Desktop/a.txt"));
  EXPECT_TRUE(history.stack().empty());
}

TEST_F(FolderToolsTest, CreateFolderMakesEveryLevelOnce) {
  EXPECT_EQ(run("create_folder", {{"path", "~/Projects/2025/Q1"}}).humanMessage, "Created folder 'Projects/2025/Q1'.");
  EXPECT_TRUE(fs::is_directory(home + "/Projects/2025/Q1"));
  // This level was made on the way to Q1, and asking for it again is a success, not an error.
  EXPECT_EQ(run("create_folder", {{"path", "Projects/2025"}}).humanMessage, "'Projects/2025' already exists.");
  touch("Projects/file");
  EXPECT_EQ(run("create_folder", {{"path", "Projects/file"}}).humanMessage,
            "A FILE already exists at '" + home + "/Projects/file' — pick another name.");
  // Hidden paths are refused by the rules before anything is created.
  EXPECT_EQ(run("create_folder", {{"path", "~/.config/x"}}).humanMessage,
            "'.config/x' is a hidden file or folder — those are settings/state, not clutter, and stay put.");
  EXPECT_EQ(run("create_folder", {{"path", ""}}).humanMessage, "create_folder needs a non-empty 'path'.");
}

TEST_F(FolderToolsTest, UndoMovesBackNewestFirstAndKeepsMovesThatFailedWithAnError) {
  touch("Desktop/one.txt");
  touch("Desktop/two.txt");
  touch("Desktop/three.txt");
  ASSERT_TRUE(run("move_file", {{"moves", R"([{"from":"Desktop/one.txt","to":"Docs/"},{"from":"Desktop/two.txt","to":"Docs/"},
                                              {"from":"Desktop/three.txt","to":"Docs/"}])"}})
                  .success);
  // Two items are made impossible to move back in different ways: one is gone from its new place,
  // the other finds its old place taken.
  fs::remove(home + "/Docs/two.txt");      // deleted meanwhile
  touch("Desktop/one.txt", "new");        // the first source was reused
  const ToolExecutionResult undone = run("undo_last_action", {});
  ASSERT_TRUE(undone.success);
  // Undo works from the last move to the first, so three.txt goes back, then two.txt is reported
  // missing, then one.txt is reported blocked.
  EXPECT_EQ(undone.humanMessage, "Undone — moved 1 of 3 items back.\n'two.txt' is no longer at " + home +
                                     "/Docs/two.txt.\nSomething now exists at '" + home +
                                     "/Desktop/one.txt' — left 'one.txt' where it is.");
  EXPECT_TRUE(fs::exists(home + "/Desktop/three.txt"));
  // The record is gone although two items stayed put: a missing item or an occupied place doesn't
  // keep a move undoable.
  EXPECT_TRUE(history.stack().empty());

  // A move back that fails with an error (its folder is gone) stays undoable until it works.
  touch("Inbox/four.txt");
  ASSERT_TRUE(run("move_file", {{"moves", R"([{"from":"Inbox/four.txt","to":"Filed/"}])"}}).success);
  // fs::remove deletes a folder only when it is empty, which Inbox is now that its one file has
  // been moved.
  fs::remove(home + "/Inbox");
  const ToolExecutionResult blocked = run("undo_last_action", {});
  EXPECT_FALSE(blocked.success);
  // The system's own description, in the user's language.
  EXPECT_EQ(blocked.humanMessage,
            "Nothing could be moved back:\nCouldn't move 'four.txt' back: " + std::string(std::strerror(ENOENT)) + ".");
  ASSERT_EQ(history.stack().size(), 1u);
  // The record that was kept must still decode to the same pair of absolute paths, or the second
  // attempt could not work.
  EXPECT_EQ(FileOrganizer::decodeExecutedMoves(history.newest()->identifier),
            (std::vector<FileOrganizer::ExecutedMove>{{home + "/Inbox/four.txt", home + "/Filed/four.txt"}}));
  // Once the folder is back, the same record can be undone, and only then does it leave the
  // history.
  fs::create_directories(home + "/Inbox");
  EXPECT_EQ(run("undo_last_action", {}).humanMessage, "Undone — moved 1 of 1 item back.");
  EXPECT_TRUE(history.stack().empty());

  // A record that can't be decoded is dropped after one attempt, so it can't block older entries
  // beneath it.
  history.push({ActionHistory::ActionKind::fileMoves, "not json", "moved 1 item"});
  EXPECT_EQ(run("undo_last_action", {}).humanMessage, "Couldn't read what that move did — nothing was undone.");
  EXPECT_TRUE(history.stack().empty());
}

}  // namespace
}  // namespace kestro
