/*
 * Runs the desktop and file tools through the same handler table, with simulated platform
 * services, a hand-driven clock and a temporary home folder. The fixture builds both tool sets
 * over shared fakes; a test sets up a fake, calls a tool by name, then compares the exact sentence
 * and looks at what the fakes recorded. Since several tests count calls across steps, the order of
 * the steps within a test matters. Highlight tests start a call without waiting for it, so that
 * time or a cancellation can be moved while it is suspended.
 */
#include "app/tools/desktop_tools.h"
#include "app/tools/file_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "platform/sim/sim_workspace.h"
#include "core/text/text.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_file_search.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::runTask;

// Answers with fixed bytes and counts the calls, which lets a test prove that a refusal came
// before any capture.
class FakeScreenshots final : public ScreenshotSource {
 public:
  QCoro::Task<std::variant<QByteArray, std::string>> captureWholeScreenPNG() override {
    ++captures;
    // Ten bytes in all, the size that the screenshot test expects on disk.
    std::variant<QByteArray, std::string> answer = QByteArray("\x89PNG-bytes");
    co_return answer;
  }
  int captures = 0;
};

// Fails at once by default; with waitForCancel set it hangs until its token is cancelled, standing
// for a page that takes too long.
class FakeHighlightFlow final : public HighlightFlow {
 public:
  QCoro::Task<ToolExecutionResult> highlightArticleResolved(ToolCall call, CancellationToken token) override {
    if (waitForCancel) {
      // The success returned after this wait comes too late on purpose: the tool has to drop it
      // and report the time budget instead.
      co_await token.cancelled();
      co_return ToolExecutionResult::succeeded(std::move(call), "painted late");
    }
    co_return ToolExecutionResult::failed(std::move(call), "Nothing readable in front.");
  }
  QCoro::Task<bool> clearHighlights() override { co_return pageMarksCleared; }
  bool waitForCancel = false;
  bool pageMarksCleared = false;
};

// One call of the receipt callback, with its arguments copied so that they can be checked after
// the tool has returned.
struct Receipt {
  std::string kind;
  ReceiptDetail detail;
  bool success;
  std::optional<std::string> error;
};

// Members are destroyed in reverse order, so the table goes first, then the tools its handlers
// point to, and then the services that those tools use.
class DesktopToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureCoreApplication();
    // The temporary folder may itself be reached through a link; the canonical form keeps the
    // expected paths equal to resolved ones.
    home = fs::canonical(temp.path()).string();
    env.home = home;
    env.clock = &scheduler.clock();
    // A fixed time makes the default screenshot name predictable: 15:00:00 on 25 April 2026.
    scheduler.clock().setNow(std::chrono::sys_days{std::chrono::year{2026} / 4 / 25} + std::chrono::hours(15));
    // The lambda reads the flag when a tool runs, so a test can withdraw the permission after
    // SetUp.
    desktop.emplace(DesktopTools::Services{workspace, clipboard, screenshots, [this](std::string_view tool) -> std::optional<std::string> {
                      if (screenRecordingMissing && tool == "take_screenshot") return std::string("Screen recording isn't allowed.");
                      return std::nullopt;
                    }},
                    env);
    // The home folder and clock must already be set in env, as it is handed over here. The
    // callbacks write into the fixture's counter and receipt list.
    files.emplace(FileTools::Services{workspace, search, documents, scheduler, &flow, [this] { ++overlayClears; },
                                      [this](std::string_view kind, const ReceiptDetail& detail, bool success,
                                             std::optional<std::string> error) {
                                        receipts.push_back({std::string(kind), detail, success, std::move(error)});
                                      }},
                  env);
    desktop->registerInto(table);
    files->registerInto(table);
  }
  // Looks the tool up as a caller would and drives the coroutine to its end. The name must be
  // registered, since the lookup result is dereferenced unchecked; the context is a default one.
  ToolExecutionResult run(const std::string& name, std::map<std::string, std::string> args = {}) {
    return runTask((*table.find(name))(ToolCall("id", name, std::move(args), ToolOrigin::builtin(), std::nullopt), {}));
  }

  testing::TempHome temp;
  std::string home;
  ToolEnvironment env;
  ManualScheduler scheduler;
  platform::SimWorkspace workspace;
  platform::SimClipboard clipboard;
  FakeScreenshots screenshots;
  platform::SimFileSearch search;
  CreatedDocuments documents;
  FakeHighlightFlow flow;
  bool screenRecordingMissing = false;
  int overlayClears = 0;
  std::vector<Receipt> receipts;
  std::optional<DesktopTools> desktop;
  std::optional<FileTools> files;
  ToolHandlerTable table;
};

TEST_F(DesktopToolsTest, ComposeEmailOpensADraftAndNeverSends) {
  // With no arguments at all the tool still opens a blank draft, seen below as a bare "mailto:".
  const ToolExecutionResult empty = run("compose_email");
  EXPECT_TRUE(empty.success);
  EXPECT_EQ(empty.humanMessage, "Opened an email draft — review and click Send when ready.");
  // The blanks around the address are trimmed, and the ampersand in the subject is encoded as %26
  // so that it can't start a new field.
  EXPECT_EQ(run("compose_email", {{"to", " ann@example.com "}, {"subject", "Hi & bye"}}).humanMessage,
            "Opened an email draft to ann@example.com — review and click Send when ready.");
  ASSERT_EQ(workspace.openedURLs().size(), 2u);
  EXPECT_EQ(workspace.openedURLs()[0], "mailto:");
  EXPECT_EQ(workspace.openedURLs()[1], "mailto:ann@example.com?subject=Hi%20%26%20bye");
  workspace.setAcceptsURLs(false);
  EXPECT_EQ(run("compose_email", {{"to", "a@b.c"}}).humanMessage, "Couldn't open the default mail client.");
  // The desktop still refuses addresses here, yet the message is about building one, so the build
  // fails before anything is opened.
  EXPECT_EQ(run("compose_email", {{"to", "//evil"}}).humanMessage, "Couldn't build a mailto URL from those parameters.");
}

TEST_F(DesktopToolsTest, ClipboardPreviewsCapsAndKeepsTheOldTextWhenAWriteFails) {
  const std::string sixty(60, 'a');
  // The two sides of the preview limit: 60 characters stay whole, 61 are cut to 57 plus an
  // ellipsis.
  EXPECT_EQ(run("copy_to_clipboard", {{"text", sixty}}).humanMessage, "Copied: " + sixty);
  EXPECT_EQ(run("copy_to_clipboard", {{"text", sixty + "b"}}).humanMessage, "Copied: " + std::string(57, 'a') + "…");
  EXPECT_EQ(run("copy_to_clipboard", {{"text", "   "}}).humanMessage, "Copied:    ");  // spaces are text too

  // 70,000 bytes of two-byte characters: at most 65,536 bytes, never half a character.
  std::string big;
  for (int i = 0; i < 35000; ++i) big += "é";
  const ToolExecutionResult capped = run("copy_to_clipboard", {{"text", big}});
  ASSERT_TRUE(capped.success);
  EXPECT_TRUE(text::endsWith(capped.humanMessage, "… (truncated to 64 KB)"));
  ASSERT_TRUE(clipboard.text());
  EXPECT_LE(clipboard.text()->size(), 65536u);
  // The lower bound catches a clamp that cuts too much: backing up to a whole two-byte character
  // costs at most one byte.
  EXPECT_GE(clipboard.text()->size(), 65535u);
  EXPECT_TRUE(text::isValidUtf8(*clipboard.text()));

  // The old text is put there first, so that a failed write which cleared the clipboard would
  // show.
  clipboard.preset("keep me");
  clipboard.setFailWrites(true);
  EXPECT_EQ(run("copy_to_clipboard", {{"text", "new"}}).humanMessage, "Couldn't write to the clipboard.");
  EXPECT_EQ(clipboard.text(), "keep me");
  // Writes are still set to fail, so this sentence shows that empty text is turned down before the
  // clipboard is tried.
  EXPECT_EQ(run("copy_to_clipboard", {{"text", ""}}).humanMessage, "copy_to_clipboard needs non-empty 'text'.");
}

TEST_F(DesktopToolsTest, ScreenshotsAreNewFilesInsideHome) {
  const std::string first = run("take_screenshot").humanMessage;
  EXPECT_EQ(first, "Saved screenshot to " + home + "/Desktop/kestro-screenshot-2026-04-25T15-00-00Z.png.");
  // Two in the same second: the second gets "-2", the first is kept.
  EXPECT_EQ(run("take_screenshot").humanMessage, "Saved screenshot to " + home + "/Desktop/kestro-screenshot-2026-04-25T15-00-00Z-2.png.");
  // The clock has not moved, so the name collides twice and the count goes on to "-3".
  EXPECT_EQ(run("take_screenshot").humanMessage, "Saved screenshot to " + home + "/Desktop/kestro-screenshot-2026-04-25T15-00-00Z-3.png.");
  EXPECT_EQ(fs::file_size(home + "/Desktop/kestro-screenshot-2026-04-25T15-00-00Z.png"), 10u);

  // The extension is accepted in capitals and kept as typed. This file also serves the overwrite
  // case below.
  EXPECT_EQ(run("take_screenshot", {{"path", "~/Desktop/shot.PNG"}}).humanMessage, "Saved screenshot to " + home + "/Desktop/shot.PNG.");
  fs::create_directories(home + "/Library");
  // The link stays inside home, so its refusal comes from the rule on links and not from the one
  // on leaving home.
  fs::create_directory_symlink(home + "/Library", home + "/Shelf");
  // The target does not exist, but the link does: the name must count as taken, or the write could
  // create gone.png through it.
  fs::create_symlink(home + "/gone.png", home + "/Desktop/dangling.png");
  struct Case {
    std::string path, message;
  };
  const Case refused[] = {
      {"Desktop/shot.png", "take_screenshot 'path' must be an absolute path."},
      {"/tmp/shot.png", "take_screenshot won't write outside your home directory."},
      {"~/Desktop/shot.jpg", "take_screenshot 'path' must end in .png."},
      {"~/Desktop/shot.PNG", "take_screenshot won't overwrite an existing file: ~/Desktop/shot.PNG."},
      {"~/Desktop/dangling.png", "take_screenshot won't overwrite an existing file: ~/Desktop/dangling.png."},
      {"~/Shelf/shot.png", "take_screenshot won't follow symlinks under ~/Shelf/shot.png."},
  };
  // Taken after the successful shots, so that an unchanged count means no refused path reached the
  // capture.
  const int before = screenshots.captures;
  for (const auto& c : refused) EXPECT_EQ(run("take_screenshot", {{"path", c.path}}).humanMessage, c.message);
  EXPECT_EQ(screenshots.captures, before);
  EXPECT_FALSE(fs::exists(home + "/gone.png"));
  EXPECT_FALSE(fs::exists(home + "/Library/shot.png"));

  // The path would be fine here, so the permission check alone stops the call.
  screenRecordingMissing = true;
  EXPECT_EQ(run("take_screenshot").humanMessage, "Screen recording isn't allowed.");
  EXPECT_EQ(screenshots.captures, before);
}

TEST_F(DesktopToolsTest, ADefaultDesktopThatLeadsOutOfHomeIsRefused) {
  // A sibling whose path begins with the text of home, so comparing the bare strings would wrongly
  // place it inside.
  const std::string elsewhere = home + "-desktop";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, home + "/Desktop");
  // The default path looks as if it were in home; only resolving the Desktop link shows where it
  // leads.
  EXPECT_EQ(run("take_screenshot").humanMessage, "take_screenshot won't write outside your home directory.");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // The folder lies beside the temporary home, not in it, so it is removed by hand.
  fs::remove_all(elsewhere);
}

TEST_F(DesktopToolsTest, OpenURLOpensWebPagesAndOnlyTheAssistantsOwnFiles) {
  EXPECT_EQ(run("open_url", {{"url", "  https://example.com/a?b=1  "}}).humanMessage, "Opened https://example.com/a?b=1.");
  // Opening a web page clears the overlay once; the same count at the end shows that the refusals
  // and the local file add nothing.
  EXPECT_EQ(overlayClears, 1);
  struct Case {
    std::string url, message;
  };
  // Three kinds of refusal: an empty value, a scheme other than http or https, and text without a
  // scheme.
  const Case refused[] = {
      {"", "open_url needs a non-empty 'url'."},
      {"ftp://files.example.com/x", "open_url only supports http and https URLs in v1 (got 'ftp://')."},
      {"mailto:ann@example.com", "open_url only supports http and https URLs in v1 (got 'mailto://')."},
      {"/home/ann/notes.txt", "'/home/ann/notes.txt' isn't a valid URL."},
      {"example.com", "'example.com' isn't a valid URL."},
  };
  for (const auto& c : refused) EXPECT_EQ(run("open_url", {{"url", c.url}}).humanMessage, c.message);

  const std::string made = home + "/Desktop/Plan Notes.md";
  fs::create_directories(home + "/Desktop");
  std::ofstream(made) << "x";
  // rfind with position 0 is a test for the beginning. The file exists, but is not yet recorded as
  // made by the assistant.
  EXPECT_EQ(run("open_url", {{"url", "file://" + made}}).humanMessage.rfind("open_url only opens http/https URLs, plus local files", 0), 0u);
  documents.markCreated(made);
  // The capital scheme and the %20 have to be resolved before the path can match the recorded one.
  EXPECT_EQ(run("open_url", {{"url", "FILE://" + home + "/Desktop/Plan%20Notes.md"}}).humanMessage, "Opened " + made + " in its default app.");
  // What reaches the desktop has the scheme in lower case and the space still encoded.
  EXPECT_EQ(workspace.openedURLs().back(), "file://" + home + "/Desktop/Plan%20Notes.md");
  // Even a file the assistant made goes over only as a document.
  const std::string script = home + "/Desktop/tidy.sh";
  std::ofstream(script) << "rm -rf ~\n";
  documents.markCreated(script);
  // Being recorded is not enough: the script is refused for its type.
  EXPECT_EQ(run("open_url", {{"url", "file://" + script}}).humanMessage,
            "Kestro didn't open " + script + " \u2014 it's a script, which could run.");
  workspace.setAcceptsURLs(false);
  EXPECT_EQ(run("open_url", {{"url", "http://example.com"}}).humanMessage, "The desktop refused to open http://example.com.");
  EXPECT_EQ(overlayClears, 1);
}

TEST_F(DesktopToolsTest, FindFileHeadersLimitsAndRefusals) {
  std::vector<std::string> paths;
  for (int i = 0; i < 25; ++i) paths.push_back(home + "/notes " + std::to_string(i) + ".txt");
  search.setResult({{paths.begin(), paths.begin() + 3}, 3, false, {}});
  // The blanks around the query do not reach the header, which quotes the trimmed word.
  const ToolExecutionResult three = run("find_file", {{"query", " notes "}, {"limit", "10"}});
  EXPECT_EQ(three.humanMessage, "Found 3 match(es) for 'notes':\n" + paths[0] + "\n" + paths[1] + "\n" + paths[2]);
  ASSERT_EQ(search.requests().size(), 1u);
  EXPECT_EQ(search.requests()[0].root, home);
  EXPECT_EQ(search.requests()[0].timeLimit, std::chrono::seconds(8));

  search.setResult({paths, 25, false, {}});
  // Without a limit ten paths are listed, while the header still gives the full total of 25.
  EXPECT_EQ(text::split(run("find_file", {{"query", "notes"}}).humanMessage, '\n')[0], "Top 10 of 25 matches for 'notes':");
  struct Limit {
    std::string limit;
    std::size_t lines;
  };
  // A limit of 0 is raised to 1, 500 lists all 25 paths there are, and a word falls back to 10.
  // The header adds one line to each count.
  for (const Limit l : {Limit{"0", 1}, Limit{"500", 25}, Limit{"ten", 10}}) {
    EXPECT_EQ(text::split(run("find_file", {{"query", "notes"}, {"limit", l.limit}}).humanMessage, '\n').size(), l.lines + 1) << l.limit;
  }

  // Found before the time limit: an answer, not a time-out.
  search.setResult({{paths[0]}, 1, true, {}});
  EXPECT_EQ(run("find_file", {{"query", "notes"}}).humanMessage, "Found 1 match(es) for 'notes':\n" + paths[0]);
  // The same flag with no paths is what turns the answer into a time-out.
  search.setResult({{}, 0, true, {}});
  EXPECT_EQ(run("find_file", {{"query", "notes"}}).humanMessage,
            "Local file search for 'notes' didn't finish in time and was stopped. " + FileTools::cloudHint());
  search.setResult({});
  // A query that looks like a command option is passed on unchanged.
  EXPECT_EQ(run("find_file", {{"query", "-rf"}}).humanMessage, "No local files matched '-rf'. " + FileTools::cloudHint());
  EXPECT_EQ(search.requests().back().query, "-rf");

  // A cloud-looking query and a blank one are both answered without a search, so the count must
  // stay as it is.
  const std::size_t searches = search.requests().size();
  EXPECT_EQ(run("find_file", {{"query", "Q3 budget google sheet"}}).humanMessage,
            "'Q3 budget google sheet' looks like a cloud file. " + FileTools::cloudHint());
  EXPECT_EQ(run("find_file", {{"query", "\n"}}).humanMessage, "find_file needs a non-empty 'query'.");
  EXPECT_EQ(search.requests().size(), searches);
}

TEST_F(DesktopToolsTest, HighlightArticleRunsUnderItsBudgetAndAlwaysLeavesAReceipt) {
  const ToolExecutionResult failed = run("highlight_article", {{"query", std::string(300, 'q')}});
  EXPECT_EQ(failed.humanMessage, "Nothing readable in front.");
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].kind, "highlight_article");
  // The receipt keeps the first 120 of the 300 characters.
  EXPECT_EQ(receipts[0].detail.at("query"), std::string(120, 'q'));
  // The duration comes from the manual clock, which has not moved.
  EXPECT_EQ(receipts[0].detail.at("duration_ms"), "0");
  EXPECT_EQ(receipts[0].error, "Nothing readable in front.");

  flow.waitForCancel = true;
  std::optional<ToolExecutionResult> late;
  // The lambda is kept in a variable because the suspended coroutine reaches the test's locals
  // through the closure's captures.
  auto driver = [&]() -> QCoro::Task<> {
    // Named values: braced temporaries inside a co_await expression are not safe with g++ 12.
    ToolCall call("id", "highlight_article", {}, ToolOrigin::builtin(), std::nullopt);
    ToolCallContext context;
    const ToolHandler& routine = *table.find("highlight_article");
    late = co_await routine(std::move(call), std::move(context));
  };
  // A QCoro task starts running when it is called, so the tool is already waiting when the clock
  // moves.
  auto task = driver();
  // Exactly the budget: 15 seconds, which the receipt gives as 15000 ms.
  scheduler.advance(15);
  ASSERT_TRUE(testing::waitUntil([&] { return late.has_value(); }));
  EXPECT_EQ(late->humanMessage, FileTools::kHighlightTimeBudgetMessage);
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_EQ(receipts[1].detail.at("duration_ms"), "15000");
  // A missing query is recorded as an empty string, not left out.
  EXPECT_EQ(receipts[1].detail.at("query"), "");

  // The run that made the call cancels it: the flow is stopped at once, not at the budget's end,
  // and the next tool does not wait for it.
  std::optional<ToolExecutionResult> cancelled;
  CancellationToken cancel;
  auto cancelledDriver = [&]() -> QCoro::Task<> {
    ToolCall call("id", "highlight_article", {}, ToolOrigin::builtin(), std::nullopt);
    // The context holds a copy of the token; cancelling the original below reaches it, as copies
    // share their state.
    ToolCallContext context{"agent", cancel};
    const ToolHandler& routine = *table.find("highlight_article");
    cancelled = co_await routine(std::move(call), std::move(context));
  };
  auto cancelledTask = cancelledDriver();
  scheduler.advance(2);
  // Gives the event loop a chance to finish the call too early, so that the next check means
  // something.
  testing::processEventsFor(std::chrono::milliseconds(5));
  EXPECT_FALSE(cancelled.has_value());
  cancel.cancel();
  ASSERT_TRUE(testing::waitUntil([&] { return cancelled.has_value(); }));
  EXPECT_EQ(cancelled->humanMessage, FileTools::kHighlightTimeBudgetMessage);
  ASSERT_EQ(receipts.size(), 3u);
  // Two seconds had passed at the cancellation, well short of the budget, so the call did not sit
  // out the rest.
  EXPECT_EQ(receipts[2].detail.at("duration_ms"), "2000");
}

TEST_F(DesktopToolsTest, ClearHighlightsAlwaysSucceedsAndSaysWhetherThePageWasCleared) {
  const std::string cleared =
      "All highlights are cleared \u2014 the screen overlay, any on-page marks, and the reader panel are gone. Do not "
      "repaint unless the user asks again.";
  // The sentence is the same in both rounds; whether page marks were cleared shows only in the
  // receipt.
  for (const bool page : {false, true}) {
    flow.pageMarksCleared = page;
    const ToolExecutionResult result = run("clear_highlights", {});
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.humanMessage, cleared);
    ASSERT_FALSE(receipts.empty());
    EXPECT_EQ(receipts.back().kind, "clear_highlights");
    EXPECT_EQ(receipts.back().detail, (ReceiptDetail{{"cleared_page_marks", page ? "true" : "false"}}));
    EXPECT_TRUE(receipts.back().success);
  }
}

}  // namespace
}  // namespace kestro
