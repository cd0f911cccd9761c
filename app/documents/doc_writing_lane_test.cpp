/*
 * Drives the lane end to end on a simulated desktop and compares the field's text and the result
 * message with exact expectations. LaneDesk wires the real engine, composer and figure inserter to
 * fake servers, a scripted caret step and a list of tab addresses. A test queues the model's reply
 * first, then calls run, which advances the manual scheduler until the coroutine has answered. One
 * test skips run and steps openNewGoogleDoc itself to measure its waiting time.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/automation/doc_focus.h"
#include "app/automation/human_typing_engine.h"
#include "app/documents/doc_figure_inserter.h"
#include "app/documents/doc_writing_lane.h"
#include "app/documents/figure_fetcher.h"
#include "app/llm/llm_test_support.h"
#include "app/settings/spend_ledger_store.h"
#include "app/documents/sim_document_desk.h"

namespace kestro {
namespace {

using platform::SimWorkspace;
using testing::FakeMessagesApi;
using testing::SseScript;

// Replaces the focus step with a preset answer, so tests choose the placement and can count how
// often it was asked for.
class PlacedCaret final : public DocFocus {
 public:
  QCoro::Task<Result> ensureCaretInDocument(CancellationToken) override {
    ++calls;
    // The hook runs before the answer is given, so a test can change something, such as
    // cancelling, while the lane is still waiting for the caret.
    if (onPlace) onPlace();
    Result placed = result;  // co_return may move from what it names
    co_return placed;
  }
  // The default is a caret in "Chromium" that needed no click and whose focus was verified.
  Result result = Placement{"Chromium", false, true};
  std::function<void()> onPlace;
  int calls = 0;
};

// The whole lane on the sim desktop: a browser whose document field shows what lands, the model
// over the fake Messages API, the encyclopedia on a fake of its own, time on a manual scheduler.
struct LaneDesk : testing::LLMRig, testing::SimDocumentDesk {
  LaneDesk() { useOwnKey(); }

  // Queues one streamed answer, each fragment becoming a piece of the same text block. It has to
  // be called before the run that will consume it.
  void reply(std::initializer_list<std::string_view> fragments) {
    api.queueMessages(FakeMessagesApi::streamed(SseScript().messageStart().textBlock(0, fragments).end()));
  }

  // Runs the lane to its end and returns the result as if the call were synchronous.
  ToolExecutionResult run(std::map<std::string, std::string> arguments, CancellationToken cancel = {}) {
    ToolCall call("c1", "write_in_doc", std::move(arguments), {}, std::nullopt);
    std::optional<ToolExecutionResult> out;
    // The lambda captures nothing and takes everything as parameters, because a coroutine's frame
    // keeps its parameters but not the closure it was called on.
    auto capture = [](DocWritingLane& lane, ToolCall c, CancellationToken t,
                      std::optional<ToolExecutionResult>* o) -> QCoro::Task<void> { *o = co_await lane.run(std::move(c), t); };
    QCoro::Task<void> task = capture(lane, std::move(call), cancel, &out);
    // Time runs twenty times faster than real time: the typist's pauses pass quickly, while the
    // model stream's stall deadline stays far beyond the fake server's real answer.
    QElapsedTimer real;
    real.start();
    qint64 followed = 0;
    EXPECT_TRUE(testing::waitUntil([&] {
      // Only the real time since the last pass is added: 10 ms of real time advance the scheduler
      // by 0.2 s.
      const qint64 now = real.elapsed();
      scheduler.advance(double(now - followed) * 20 / 1000.0);
      followed = now;
      return out.has_value();
    }));
    // After a timeout the expectation above has already failed; the default result just lets the
    // test go on.
    return out.value_or(ToolExecutionResult{});
  }

  // Members are built in the order they are declared, so the fake server must precede the client
  // that reads its certificates, and the lane comes last because it holds references to the
  // others.
  SpendLedgerStore spend{home.path() / "spend-ledger.json", clock};
  testing::FakeHttpServer encyclopedia{testing::FakeHttpServer::Transport::https};
  HttpClient encyclopediaHttp{{.extraCaCertificates = encyclopedia.caCertificates()}};
  FigureFetcher fetcher{encyclopediaHttp, encyclopedia.url("/w/api.php")};
  HumanTypingEngine engine{{input, ax, workspace, scheduler, [] { return 0.5; }, 1}};
  PlacedCaret caret;
  DocComposer composer{{service, settings, spend, clock}};
  DocFigureInserter figures{{engine, clipboard, fetcher, scheduler}};
  std::vector<std::string> tabAddresses{"https://docs.google.com/document/d/t1/edit"};
  std::size_t tabReads = 0;
  int overlayClears = 0;
  std::vector<std::string> progress;
  DocWritingLane lane{{workspace, engine, caret, composer, figures, scheduler, clock,
                       [this](double) -> QCoro::Task<std::optional<std::string>> {
                         const std::size_t at = tabReads++;
                         if (tabAddresses.empty()) co_return std::nullopt;
                         // Each read takes the next address and the last one repeats for good, so
                         // a single entry means a tab that never changes.
                         std::string address = tabAddresses[std::min(at, tabAddresses.size() - 1)];
                         co_return address;
                       },
                       [this] { ++overlayClears; },
                       {},
                       [this] { return [this](const std::string& text) { progress.push_back(text); }; },
                       {}}};
};

// The reply's fragments have 7, 14 and 10 characters, newlines included, which makes the 31 in the
// message.
TEST(DocWritingLane, TypesTheStreamIntoANewDocAndSaysWhere) {
  LaneDesk desk;
  desk.reply({"Tides\n\n", "The sea rises ", "and falls."});
  auto result = desk.run({{"brief", "an essay on tides"}});
  EXPECT_TRUE(result.success) << result.humanMessage;
  EXPECT_EQ(desk.fieldText(), "Tides\n\nThe sea rises and falls.");
  EXPECT_EQ(result.humanMessage,
            "Typed 31 characters (~6 words) into a new Google Doc \u2014 https://docs.google.com/document/d/t1/edit. The "
            "document is on the user's screen; do not retype or paste this text anywhere else.");
  EXPECT_EQ(desk.workspace.openedURLs(), (std::vector<std::string>{"https://docs.google.com/document/create"}));
  EXPECT_EQ(desk.overlayClears, 1);
  // Only the first three lines are fixed; how many typing lines follow depends on the engine.
  ASSERT_GE(desk.progress.size(), 3u);
  EXPECT_EQ(desk.progress[0], "Opening a new Google Doc\u2026");
  EXPECT_EQ(desk.progress[1], "Placing the cursor in the doc\u2026");
  EXPECT_EQ(desk.progress[2].rfind("Writing it out \u2014 about ", 0), 0u);

  // The same ask again types the draft out without a model call.
  desk.field->value = std::string();
  // The brief differs in its capital letter and the target has changed, yet the cached draft is
  // found. No second reply is queued, so a model call would have nothing to answer it.
  auto again = desk.run({{"brief", "An essay on tides"}, {"target", "current"}});
  // The leading newline is the Return that the lane presses before typing into a current document.
  EXPECT_EQ(desk.fieldText(), "\nTides\n\nThe sea rises and falls.");
  EXPECT_NE(again.humanMessage.find("into the doc you had open (Chromium) \u2014 https://docs.google.com/document/d/t1/edit "
                                    "\u2014 reused the draft from the earlier attempt."),
            std::string::npos)
      << again.humanMessage;
  EXPECT_EQ(desk.api.messageRequests().size(), 1u);
}

TEST(DocWritingLane, FiguresAreInsertedAndAccountedFor) {
  LaneDesk desk;
  // The encyclopedia finds no pages, so the photo must be skipped while the bar chart, which needs
  // no fetch, is still inserted.
  desk.encyclopedia.on("GET", "/w/api.php", testing::FakeResponse::json(R"({"query": {"pages": {}}})"));
  desk.reply({"Intro.\n[[FIGURE: kind=bar; title=Revenue; labels=A,B; values=1,2]]\n",
              "[[FIGURE: kind=photo; query=Nowhere Bridge]]\nEnd."});
  // No source finder is wired into the desk, so this also shows that citations are requested from
  // the model without any search.
  auto result = desk.run({{"brief", "tides"}, {"figures", "yes"}, {"sources", "true"}});
  EXPECT_TRUE(result.success);
  EXPECT_NE(result.humanMessage.find(" \u2014 citations and a References list included."), std::string::npos);
  auto system = nlohmann::json::parse(desk.api.messageRequests().at(0).body)["system"].dump();
  EXPECT_NE(system.find("CITATIONS:"), std::string::npos);
  EXPECT_NE(system.find("FIGURES:"), std::string::npos);
  // This is the reply with the first marker replaced by the picture and the second by nothing. The
  // newlines on both sides of the skipped photo remain, which leaves the empty line.
  EXPECT_EQ(desk.fieldText(), "Intro.\n[picture]\n\nEnd.");
  EXPECT_NE(result.humanMessage.find(" \u2014 figures: 1 inserted of 2 planned (bar figure inserted (Revenue); skipped "
                                     "photo figure (Nowhere Bridge) \u2014 nothing to draw or fetch) \u2014 citations"),
            std::string::npos)
      << result.humanMessage;
}

// A click into a document page of the editor is trusted when nothing readable holds focus; what
// was typed then is unconfirmed, and the model is told so instead of hearing it landed.
TEST(DocWritingLane, TypingIntoAnUnreadableFocusSaysItCouldNotBeVerified) {
  LaneDesk desk;
  desk.caret.result = DocFocus::Placement{"Chromium", true, false};
  // With no focused element there is nothing to read the typed text back from.
  desk.app->focusedElement.reset();
  desk.reply({"The sea rises."});
  auto result = desk.run({{"brief", "a line on tides"}, {"target", "current"}});
  EXPECT_TRUE(result.success) << result.humanMessage;
  EXPECT_EQ(result.humanMessage,
            "Typed 14 characters (~3 words) into the doc you had open (Chromium) \u2014 "
            "https://docs.google.com/document/d/t1/edit (couldn't verify the text landed via Accessibility \u2014 "
            "double-check the doc) \u2014 I clicked into the page to place the cursor. The document is on the user's "
            "screen; do not retype or paste this text anywhere else.");
}

TEST(DocWritingLane, RefusalsAndFailuresTouchNothingTheyNeedNot) {
  {
    LaneDesk desk;
    // The brief is only blanks, and the "text" argument does not take its place. The run ends
    // before the caret or the browser is touched.
    auto result = desk.run({{"brief", "  "}, {"text", "x"}});
    EXPECT_EQ(result.humanMessage, "write_in_doc needs a non-empty 'brief' \u2014 what to write.");
    EXPECT_EQ(desk.caret.calls, 0);
    EXPECT_TRUE(desk.workspace.openedURLs().empty());
  }
  {
    LaneDesk desk;
    // The terminal is recognised by its identifier alone. Its name is empty, so the message falls
    // back to "The front app".
    desk.workspace.activate(SimWorkspace::app("/usr/bin/gnome-terminal", "", 9));
    auto result = desk.run({{"brief", "x"}, {"target", "current"}});
    EXPECT_EQ(result.humanMessage.rfind("The front app looks like a terminal \u2014 I won't type into a command line.", 0), 0u);
  }
  {
    LaneDesk desk;
    // The overlay is cleared only after the address was opened, so a refusal must leave it alone.
    desk.workspace.setAcceptsURLs(false);
    auto result = desk.run({{"brief", "x"}});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.humanMessage.rfind("I couldn't open a new Google Doc in your browser", 0), 0u);
    EXPECT_EQ(desk.overlayClears, 0);
  }
  {
    LaneDesk desk;
    CancellationToken cancel;
    // The lane gets a copy of the token, so this relies on copies sharing their state. The
    // cancellation is noticed after the caret step and before any model request.
    desk.caret.onPlace = [&] { cancel.cancel(); };
    auto result = desk.run({{"brief", "x"}, {"target", "current"}}, cancel);
    EXPECT_EQ(result.humanMessage, "Cancelled before typing started.");
    EXPECT_TRUE(desk.api.messageRequests().empty());
  }
  {
    LaneDesk desk;
    // A blank key makes the composer fail before any text arrives, so its error becomes the whole
    // answer.
    desk.useOwnKey("  ");
    auto result = desk.run({{"brief", "x"}, {"target", "current"}});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.humanMessage.rfind("I couldn't compose the text: ", 0), 0u) << result.humanMessage;
  }
}

// The times follow from the lane's constants: one poll of 0.4 s plus 1.2 s to settle is 1.6 s, and
// three polls plus settling are 2.4 s. The sign-in page never matches and runs through the
// deadline and the grace, 15.2 + 2 = 17.2 s.
TEST(DocWritingLane, WaitsForTheNewDocumentsEditorOnTheScheduler) {
  struct Case {
    std::vector<std::string> reads;
    std::optional<std::string> address;
    bool confirmed;
    double seconds;
  } cases[] = {
      {{"https://docs.google.com/document/d/x/edit?usp=1"}, "https://docs.google.com/document/d/x/edit?usp=1", true, 1.6},
      {{"https://accounts.google.com/signin"}, std::nullopt, false, 17.2},
      {{"about:blank", "about:blank", "https://docs.google.com/document/d/y/edit"}, "https://docs.google.com/document/d/y/edit", true, 2.4},
  };
  for (const auto& c : cases) {
    LaneDesk desk;
    desk.tabAddresses = c.reads;
    // The outer optional tells whether the coroutine has finished, the middle one whether the
    // address was opened, and the inner one holds the editor's address.
    std::optional<std::optional<std::pair<std::optional<std::string>, bool>>> out;
    auto capture = [](DocWritingLane& lane, auto* o) -> QCoro::Task<void> { *o = co_await lane.openNewGoogleDoc({}); };
    QCoro::Task<void> task = capture(desk.lane, &out);
    double elapsed = 0;
    // The limit lies well beyond the slowest case, so a wait that never ends fails the assertion
    // below and does not hang the test.
    while (!out && elapsed < 30) {
      desk.scheduler.advance(0.1);
      elapsed += 0.1;
    }
    ASSERT_TRUE(out && *out);
    EXPECT_EQ((*out)->first, c.address);
    EXPECT_EQ((*out)->second, c.confirmed);
    // The clock moves in steps of 0.1 s, so the end can be noticed up to one step late.
    EXPECT_NEAR(elapsed, c.seconds, 0.11);
  }
}

// Covers the rounding edges: 90 s is exactly 1.5 minutes and becomes 2, and 150 s is 2.5 and
// becomes 3.
TEST(DocWritingLane, MinutesLabels) {
  for (auto [seconds, label] : {std::pair{29.0, "a minute"}, {30.0, "a minute"}, {89.0, "a minute"}, {90.0, "2 minutes"},
                                {150.0, "3 minutes"}}) {
    EXPECT_EQ(DocWritingLane::minutesLabel(seconds), label) << seconds;
  }
}

}  // namespace
}  // namespace kestro
