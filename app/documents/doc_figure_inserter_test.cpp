/*
 * Types streams with figure markers into a simulated document and checks what ends up in the
 * field, on the clipboard and in the inserter's notes. The real typing engine cuts out the markers
 * and calls a handler, which runs the real inserter and records its result. Time comes from a
 * manual scheduler that the test loop moves forward, so the waits cost no real seconds.
 */
#include <gtest/gtest.h>

#include "app/automation/human_typing_engine.h"
#include "app/base/scheduler.h"
#include "app/documents/delta_stream.h"
#include "app/documents/doc_figure_inserter.h"
#include "app/documents/figure_fetcher.h"
#include "app/net/http_client.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_http_server.h"
#include "app/documents/sim_document_desk.h"

namespace kestro {
namespace {

using platform::SimWorkspace;

// The document on the sim desktop, with the engine and the inserter that write into it.
struct DocDesk : testing::SimDocumentDesk {
  // Types a stream whose figures go through the inserter; time moves until it is done.
  HumanTypingEngine::StreamOutcome typeWithFigures(std::vector<std::string> chunks, std::function<void()> atFigure = {}) {
    // Everything is queued and finished before typing starts, so the engine never has to wait for
    // a writer.
    auto deltas = std::make_shared<DeltaStream>();
    for (auto& c : chunks) deltas->push(c);
    deltas->finish();
    TypingRhythm::Pace pace;
    // Typos and rewrites are switched off so that the field text can be compared exactly.
    pace.typoRate = 0;
    pace.rewriteRate = 0;
    HumanTypingEngine::FigureHandler handler = [this, pace, atFigure](FigureMarker f) -> QCoro::Task<void> {
      // Runs after the text before the marker is typed and before the insertion starts, the moment
      // at which a test can move the focus.
      if (atFigure) atFigure();
      results.push_back(co_await inserter.insert(std::move(f), pace));
    };
    std::optional<HumanTypingEngine::StreamOutcome> out;
    // Has no captures: what the coroutine needs is passed as parameters, which live in its own
    // frame across suspensions. The result goes out through the pointer.
    auto run = [](HumanTypingEngine& e, std::shared_ptr<DeltaStream> d, TypingRhythm::Pace p,
                  HumanTypingEngine::FigureHandler h, std::optional<HumanTypingEngine::StreamOutcome>* o) -> QCoro::Task<void> {
      *o = co_await e.typeStream([d] { return DeltaStream::next(d); }, {p, 60000, false}, h);
    };
    QCoro::Task<void> task = run(engine, deltas, pace, handler, &out);
    EXPECT_TRUE(testing::waitUntil([&] {
      // Each poll moves time by half a second, so the 1.8 seconds after a paste pass in four
      // polls.
      scheduler.advance(0.5);
      return out.has_value();
    }));
    // If the wait timed out, a default outcome is returned, so the test fails on its checks
    // instead of throwing on an empty optional.
    return out.value_or(HumanTypingEngine::StreamOutcome{});
  }

  // Declared in order of use: the fetcher refers to the client, and the inserter to the engine,
  // fetcher and scheduler, so each must be built before whatever holds it.
  ManualScheduler scheduler;
  testing::FakeHttpServer encyclopedia{testing::FakeHttpServer::Transport::https};
  HttpClient http{{.extraCaCertificates = encyclopedia.caCertificates()}};
  FigureFetcher fetcher{http, encyclopedia.url("/w/api.php")};
  HumanTypingEngine engine{{input, ax, workspace, scheduler, [] { return 0.5; }, 1}};
  DocFigureInserter inserter{{engine, clipboard, fetcher, scheduler}};
  std::vector<DocFigureInserter::Result> results;
};

TEST(DocFigureInserter, PastesTheChartThenTwoReturnsAndGivesTheClipboardBack) {
  DocDesk desk;
  // The user had copied a text with a picture.
  const std::vector<std::pair<std::string, std::string>> copied{{"text/plain", "mine"}, {"image/png", "my picture"}};
  desk.clipboard.presetFormats(copied);
  auto outcome = desk.typeWithFigures({"Intro.\n", "[[FIGURE: kind=bar; title=Revenue; labels=A,B; values=1,2; caption= ]]", "After."});
  ASSERT_EQ(desk.results.size(), 1u);
  EXPECT_EQ(desk.results[0], (DocFigureInserter::Result{true, "bar figure inserted (Revenue)"}));
  // The blank caption types nothing, so just two Returns separate the picture from the text. The
  // note falls back to the title.
  EXPECT_EQ(desk.fieldText(), "Intro.\n[picture]\n\nAfter.");
  EXPECT_EQ(desk.clipboard.snapshot().formats, copied);
  EXPECT_FALSE(outcome.interrupted);
}

TEST(DocFigureInserter, TypesTheCaptionAfterThePicture) {
  DocDesk desk;
  desk.typeWithFigures({"[[FIGURE: kind=flow; title=Steps; steps=a>b; caption=Figure 1: The steps.]]"});
  // One Return after the picture, the caption, then two more. Here the note names the caption, not
  // the title.
  EXPECT_EQ(desk.fieldText(), "[picture]\nFigure 1: The steps.\n\n");
  EXPECT_EQ(desk.results.at(0).note, "flow figure inserted (Figure 1: The steps.)");
  EXPECT_EQ(desk.clipboard.snapshot().formats.size(), 0u);
}

TEST(DocFigureInserter, AMissingPhotoIsSkippedWithTheClipboardUntouched) {
  DocDesk desk;
  // An answer without pages means no photo to fetch. The text after the marker goes on directly,
  // with no stray Return.
  desk.encyclopedia.on("GET", "/w/api.php", testing::FakeResponse::json(R"({"query": {"pages": {}}})"));
  desk.clipboard.preset("mine");
  desk.typeWithFigures({"Text\n[[FIGURE: kind=photo; query=Nowhere Bridge]]More"});
  EXPECT_EQ(desk.results.at(0), (DocFigureInserter::Result{false, "skipped photo figure (Nowhere Bridge) \u2014 nothing to draw or fetch"}));
  EXPECT_EQ(desk.fieldText(), "Text\nMore");
  EXPECT_EQ(desk.clipboard.writes(), 0);
}

TEST(DocFigureInserter, FocusMovedNothingIsPastedAndTypingStops) {
  DocDesk desk;
  desk.clipboard.preset("mine");
  auto outcome = desk.typeWithFigures({"Text\n[[FIGURE: kind=bar; title=R; labels=A,B; values=1,2]]More"}, [&] {
    // Another app takes the focus once "Text" and its newline are typed, just before the figure is
    // inserted.
    desk.workspace.activate(SimWorkspace::app("/usr/bin/chat", "Chat", 77));
  });
  ASSERT_EQ(desk.results.size(), 1u) << desk.fieldText() << "/" << outcome.failure.value_or("") << outcome.figuresRequested;
  EXPECT_EQ(desk.results.at(0), (DocFigureInserter::Result{false, "bar figure not inserted \u2014 keyboard focus moved away"}));
  EXPECT_EQ(desk.fieldText(), "Text\n");
  // No writes at all: the focus is checked before the clipboard is borrowed, so there is nothing
  // to give back.
  EXPECT_EQ(desk.clipboard.writes(), 0);
  EXPECT_TRUE(outcome.interrupted);
  EXPECT_EQ(outcome.note, "(stopped: keyboard focus moved to Chat \u2014 the rest was not typed)");
}

}  // namespace
}  // namespace kestro
