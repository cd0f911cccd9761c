/*
 * Runs ReaderServices against the rig's fakes, from the calls the menu and the tool router make to
 * what the presentation then holds. The first test takes the summary through three outcomes on one
 * object: no desktop services, a written note, and a window with nothing to read. The second hands
 * over a web article and follows its highlight to the end. Panel timing hangs on a manual
 * scheduler, while replies arrive through the real event loop.
 */
#include "app/reader/reader_services.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "app/reader/article_reader_panel_controller.h"
#include "app/reader/article_reader_presentation.h"
#include "app/reader/reader_test_rig.h"
#include "core/reader/window_summary.h"

namespace kestro {
namespace {

using testing::FakeManagedChat;

// The members' order counts: readers takes references to the rig's screens and the scheduler, so
// it is declared last and destroyed first. attach() is a separate step so that a test can also
// look at the state before it.
class ReaderServicesTest : public ::testing::Test {
 protected:
  void attach() {
    readers.attachDesktop({rig.llm.settings, rig.llm.service, rig.spend, rig.http, rig.browser, rig.axController,
                           rig.regionCapture, rig.workspace, rig.ax, rig.screenCapture});
  }
  testing::ReaderRig rig;
  ManualScheduler scheduler;
  ReaderServices readers{{rig.screens, scheduler, nullptr}};
};

TEST_F(ReaderServicesTest, TheMenusSummaryShowsLoadingThenTheNoteOrTheFailure) {
  // Before the desktop services exist the menu still answers, in the panel.
  testing::runTask(readers.summarizeIntoPanel());
  EXPECT_EQ(readers.presentation().errorMessage(), "The Smart Reader isn't available yet.");
  EXPECT_EQ(readers.summarizer(), nullptr);

  attach();
  auto window = rig.frontApplication("Budget", 42);
  window->add(testing::ReaderRig::staticText("Spring quarter budget: travel up, office costs down, totals empty."));
  rig.llm.settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  rig.chat.queue(FakeManagedChat::reply(R"({"spoken":"A budget.","written":"A budget for spring."})"));
  // The services come in as a parameter, not a capture: the lambda is a temporary, and its
  // captures would be gone when the coroutine resumes.
  testing::Started<bool> running([](ReaderServices& r) -> QCoro::Task<bool> {
    co_await r.summarizeIntoPanel();
    co_return true;
  }(readers));
  ArticleReaderPresentation& p = readers.presentation();
  // Checked before wait() gives the event loop a turn, so these see the state set ahead of the
  // first suspension.
  EXPECT_TRUE(p.isPresented());
  EXPECT_TRUE(p.isLoading()) << "the panel comes up loading at once";
  EXPECT_EQ(p.title(), "Summary");
  running.wait();
  EXPECT_FALSE(p.isLoading());
  EXPECT_EQ(p.content(), "A budget for spring.");
  EXPECT_EQ(p.summary(), "From Budget · local summary (not web Smart Reader)");

  window->children.clear();  // nothing left to read, and the managed account sends no picture
  testing::runTask(readers.summarizeIntoPanel());
  EXPECT_FALSE(p.isLoading());
  EXPECT_TRUE(p.isPresented());
  // The same presentation still held the earlier note, so this run also covers going from a
  // summary to a failure.
  EXPECT_EQ(p.errorMessage(), ScreenSummarizerError{ScreenSummarizerError::Kind::managedNeedsReadableText}.description());

  // The panel follows: built on the first show.
  scheduler.advance(0.3);
  // The panel does not appear until the manual clock has moved; the assertion stops the test
  // before the next line dereferences a null panel.
  ASSERT_TRUE(readers.panel().panel());
  EXPECT_TRUE(readers.panel().panel()->isVisible());
}

TEST_F(ReaderServicesTest, AnArticleHandedOverIsHighlightedWithTheSettingsBase) {
  attach();
  // The rig's constructor put this fake account's address into the settings, so an article
  // arriving from it shows that the base URL came from there.
  rig.account.setReaderArticle("https://news.example/story",
                               R"({"title":"Power","author":"","date":"","content":"Solar power is cheap now."})");
  rig.account.setReaderAnalysis(R"({"exactMatches":["Solar power is cheap now."],"relatedConcepts":[]})");
  readers.presentArticleHighlight(" solar ", QUrl("https://news.example/story"), std::nullopt, std::nullopt);
  EXPECT_TRUE(readers.presentation().isLoading()) << "it returns before the article is in";
  ASSERT_TRUE(testing::waitUntil([&] { return !readers.presentation().isLoading(); }));
  EXPECT_EQ(readers.presentation().title(), "Power");
  EXPECT_EQ(readers.presentation().exactMatches(), std::vector<std::string>{"Solar power is cheap now."});
  // No article was passed in, so it has to be fetched, and exactly once.
  EXPECT_EQ(rig.account.requestCount("/api/reader/fetch-article"), 1u);
}

}  // namespace
}  // namespace kestro
