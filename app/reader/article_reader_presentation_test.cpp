/*
 * Drives the reader panel's model through a real ArticleReaderService that talks to the rig's fake
 * account service, and checks the values it ends with as well as the order in which its signals
 * fire. The fixture appends a property's name to one shared list whenever its notifier fires, and
 * a test takes that list to compare one operation and start the next from empty. Highlights are
 * run to their end before the checks, except where two have to overlap. The scheduler turns only
 * when a test runs it, so the moment the panel hides is under the test's control.
 */
#include "app/reader/article_reader_presentation.h"

#include <gtest/gtest.h>

#include <QPdfDocument>

#include "app/reader/article_reader_service.h"
#include "app/reader/reader_test_rig.h"
#include "core/json/json.h"

namespace kestro {
namespace {

using testing::FakeResponse;
using Names = std::vector<std::string>;

// The one sequence shared by showSummary, showText and showPDF. An operation assigns the
// properties it has no value for too, so nothing of the previous content stays behind, and
// isPresented comes last: a listener that shows the panel on that signal finds the rest already in
// place.
const Names kShowOrder = {"query",     "title",        "content",   "sourceURL",   "exactMatches",
                          "related",   "summary",      "errorMessage", "highlighted", "pdfDocument",
                          "pdfSelections", "isLoading", "isPresented"};

// One exact phrase and three related concepts, of which two survive. The blank phrase is replaced
// by the word "wind farms", the concept with neither phrase nor word is dropped, and "battery
// storage" is kept as it is.
const ReaderAnalysis kAnalysis{{"solar power"},
                               {{"  ", "wind farms", "the word stands in for a blank phrase"},
                                {std::nullopt, std::nullopt, "neither: dropped"},
                                {"battery storage", std::nullopt, "keeps the power"}},
                               "About energy."};

// Wires a presentation to the rig's service and page reader and records its notifications. It
// counts signals, not changed values, so assigning the same value again still adds a name.
class ArticleReaderPresentationTest : public ::testing::Test {
 protected:
  ArticleReaderPresentationTest() {
    presentation.attach({&service, &rig.pageText, [] { return std::optional<std::string>("Chromium"); }});
    // Pairs a signal with the name the expected lists use. A property left out here would be
    // missing from the recorded order, so a new one needs an entry as well as a place in those
    // lists.
    const std::pair<void (ArticleReaderPresentation::*)(), const char*> notifiers[] = {
        {&ArticleReaderPresentation::isPresentedChanged, "isPresented"},
        {&ArticleReaderPresentation::isLoadingChanged, "isLoading"},
        {&ArticleReaderPresentation::queryChanged, "query"},
        {&ArticleReaderPresentation::titleChanged, "title"},
        {&ArticleReaderPresentation::contentChanged, "content"},
        {&ArticleReaderPresentation::sourceURLChanged, "sourceURL"},
        {&ArticleReaderPresentation::exactMatchesChanged, "exactMatches"},
        {&ArticleReaderPresentation::relatedChanged, "related"},
        {&ArticleReaderPresentation::summaryChanged, "summary"},
        {&ArticleReaderPresentation::errorMessageChanged, "errorMessage"},
        {&ArticleReaderPresentation::highlightedChanged, "highlighted"},
        {&ArticleReaderPresentation::pdfDocumentChanged, "pdfDocument"},
        {&ArticleReaderPresentation::pdfSelectionsChanged, "pdfSelections"},
    };
    // The name is copied into the closure as a string; the connection lives on after the
    // constructor's local table is gone.
    for (const auto& [notifier, name] : notifiers)
      QObject::connect(&presentation, notifier, [this, name = std::string(name)] { order.push_back(name); });
  }
  // Hands over the names recorded so far and leaves the list empty, so that the next call sees
  // only later notifications.
  Names take() { return std::exchange(order, {}); }
  // Runs a highlight to its end, so the checks after it see what landed. The base address is the
  // fake service's, and leaving out the article or the analysis sends the model to that service.
  void highlight(std::string query, std::optional<ReaderArticle> article = std::nullopt,
                 std::optional<ReaderAnalysis> analysis = std::nullopt, QUrl url = QUrl("https://news.example/story")) {
    testing::runTask(presentation.highlight(std::move(query), std::move(url), rig.account.baseURL(), std::move(article),
                                            std::move(analysis)));
  }

  // Members are built from top to bottom and destroyed in reverse: the service holds a reference
  // to the rig's client and the presentation one to the scheduler, so both owners have to stand
  // above their users.
  testing::ReaderRig rig;
  ArticleReaderService service{rig.http};
  ManualScheduler scheduler;
  ArticleReaderPresentation presentation{scheduler};
  Names order;
};

TEST_F(ArticleReaderPresentationTest, TheShowOperationsSetEveryPropertyInOrder) {
  // Both the title and the source hint are empty: the first falls back to "Summary", the second
  // becomes no summary line at all instead of an empty one.
  presentation.showSummary("", "A written note.", "");
  EXPECT_EQ(take(), kShowOrder);
  EXPECT_EQ(presentation.title(), "Summary");
  EXPECT_EQ(presentation.summary(), std::nullopt);
  EXPECT_EQ(presentation.highlighted(), HighlightedText::plain("A written note."));
  EXPECT_TRUE(presentation.isPresented());

  presentation.showText("  wind  ", "", "Solar power and wind farms, with battery storage.", kAnalysis);
  EXPECT_EQ(take(), kShowOrder);
  EXPECT_EQ(presentation.title(), "Highlights");
  EXPECT_EQ(presentation.query(), "wind");
  EXPECT_EQ(presentation.related(), (std::vector<ReaderRelatedPair>{{"wind farms", "the word stands in for a blank phrase"},
                                                                    {"battery storage", "keeps the power"}}));
  // One exact match and the two surviving pairs: 1 + 2 = 3. The dropped concept does not count.
  EXPECT_EQ(presentation.matchCount(), 3);
  // The runs are "Solar power", " and ", "wind farms", ", with ", "battery storage" and ".". The
  // first is marked although the analysis writes it in lower case.
  EXPECT_EQ(presentation.highlighted().runs.size(), 6u);  // three marks between plain runs
  EXPECT_EQ(presentation.summary(), "About energy.");

  // An empty document is enough, as only the identity of the shared pointer is compared.
  auto document = std::make_shared<QPdfDocument>();
  presentation.showPDF(" tax ", document, QUrl::fromLocalFile("/home/ann/annual.report.2024.pdf"), "Viewer", kAnalysis,
                       {PdfSelection{0, {}, Qt::blue}});
  EXPECT_EQ(take(), kShowOrder);
  // Only ".pdf" goes; the earlier dots belong to the name.
  EXPECT_EQ(presentation.title(), "annual.report.2024");
  EXPECT_EQ(presentation.sourceURL(), QUrl::fromLocalFile("/home/ann/annual.report.2024.pdf"));
  EXPECT_EQ(presentation.content(), "");
  EXPECT_TRUE(presentation.highlighted().empty());
  EXPECT_EQ(presentation.pdfDocument(), document);
  EXPECT_EQ(presentation.pdfSelections().size(), 1u);
  // Without an address there is no file name to take, so the source name becomes the title, and
  // the address of the previous PDF has to be cleared.
  presentation.showPDF("tax", document, std::nullopt, "Viewer", kAnalysis, {});
  EXPECT_EQ(presentation.title(), "Viewer");
  EXPECT_EQ(presentation.sourceURL(), std::nullopt);
}

TEST_F(ArticleReaderPresentationTest, AHighlightStartsLoadingThenLandsItsResult) {
  // Leaves a hidden panel that still holds its old text, then throws away the notifications this
  // setup caused.
  presentation.showSummary("Earlier", "The previous text stays while the next loads.", "");
  presentation.dismiss();
  scheduler.runDue();
  take();
  const ReaderArticle article{"", "", "", "Solar power is cheap. Wind farms help too.", std::nullopt};
  bool sawLoadingWithOldText = false;
  // The address is assigned after the loading flag and before the new text, which makes its signal
  // a good moment to look at the state in between. The connection stays for the rest of the test,
  // so the flag is checked before another highlight overwrites it.
  QObject::connect(&presentation, &ArticleReaderPresentation::sourceURLChanged, [&] {
    sawLoadingWithOldText = presentation.isLoading() && presentation.content() == "The previous text stays while the next loads.";
  });
  highlight(" solar ", article, kAnalysis);
  // The panel goes up first and loads in view of the user, unlike the show operations. The old
  // text, title and marks are not touched until the result lands, and isLoading appears twice, on
  // at the start and off as the very last step.
  EXPECT_EQ(take(), (Names{"isPresented", "isLoading", "errorMessage", "pdfDocument", "pdfSelections", "query", "sourceURL",
                           "title", "content", "exactMatches", "related", "summary", "highlighted", "isLoading"}));
  EXPECT_TRUE(sawLoadingWithOldText);
  EXPECT_EQ(rig.account.requests().size(), 0u) << "an article and its analysis given: nothing is fetched";
  EXPECT_EQ(presentation.title(), "news.example") << "an untitled article is named by its host";
  EXPECT_FALSE(presentation.isLoading());
  EXPECT_EQ(presentation.exactMatches(), std::vector<std::string>{"solar power"});

  // A file address has no host to name an untitled article by, so the fixed title "Article" is
  // used.
  highlight("solar", article, kAnalysis, QUrl("file:///tmp/local.html"));
  EXPECT_EQ(presentation.title(), "Article");

  // An article without its analysis is fetched anyway, then analysed.
  rig.account.setReaderArticle("https://news.example/story",
                               R"({"title":"Power","author":"A","date":"D","content":"Solar power everywhere."})");
  rig.account.setReaderAnalysis(R"({"exactMatches":["Solar power"],"relatedConcepts":[],"searchSummary":"S."})");
  highlight("solar", article);
  EXPECT_EQ(rig.account.requestCount("/api/reader/fetch-article"), 1u);
  // The fetched title and text replace those of the article passed in, which had no title.
  EXPECT_EQ(presentation.title(), "Power");
  EXPECT_EQ(presentation.content(), "Solar power everywhere.");
  EXPECT_EQ(json::parse(rig.account.requestsTo("/api/reader/analyze").at(0).body)->at("query"), "solar");

  take();
  highlight("   ");
  EXPECT_TRUE(take().empty()) << "a blank query changes nothing";
}

TEST_F(ArticleReaderPresentationTest, AFailedFetchFallsBackToTheTabThenFails) {
  presentation.showText("q", "Window", "Earlier window text.", {});
  // The page has only 39 characters and the window in front none: the fetch's error stands.
  rig.browserInFront("https://news.example/story", std::string(39, 'x'));
  // Drops the names recorded by showText, whose text stays as the content the failure must not
  // lose.
  take();
  highlight("solar");
  // The failure path assigns errorMessage twice, cleared at the start and set at the end. Title,
  // content and summary are absent because they keep their earlier values, while the matches are
  // emptied and the highlighted text is rebuilt from the old content without marks.
  EXPECT_EQ(take(), (Names{"isPresented", "isLoading", "errorMessage", "pdfDocument", "pdfSelections", "query", "sourceURL",
                           "errorMessage", "exactMatches", "related", "highlighted", "isLoading"}));
  EXPECT_EQ(presentation.errorMessage(), "Couldn't fetch that page.");
  EXPECT_FALSE(presentation.isLoading());
  EXPECT_EQ(presentation.content(), "Earlier window text.");
  EXPECT_EQ(presentation.highlighted(), HighlightedText::plain("Earlier window text."));

  // A page with enough text is read on this machine instead, and analysed.
  rig.browserInFront("https://news.example/story", "  Solar power, read from the tab of the browser in front.  ");
  rig.account.setReaderAnalysis(R"({"exactMatches":["Solar power"],"relatedConcepts":[]})");
  highlight("solar");
  // The error of the failed attempt is gone once a new highlight starts and succeeds.
  EXPECT_EQ(presentation.errorMessage(), std::nullopt);
  EXPECT_EQ(presentation.title(), "news.example");
  // The blanks around the page's text are trimmed before it becomes the content.
  EXPECT_EQ(presentation.content(), "Solar power, read from the tab of the browser in front.");
}

TEST_F(ArticleReaderPresentationTest, DismissTakesEffectOnTheNextTurn) {
  presentation.showSummary("S", "text", "hint");
  presentation.dismiss();
  // Still up, because dismiss only queues the change; the scheduler's turn below carries it out.
  EXPECT_TRUE(presentation.isPresented());
  scheduler.runDue();
  EXPECT_FALSE(presentation.isPresented());
  EXPECT_EQ(presentation.content(), "text") << "nothing else is cleared";
}

TEST_F(ArticleReaderPresentationTest, OnlyTheNewestOfOverlappingHighlightsLands) {
  rig.account.setReaderArticle("https://news.example/story",
                               R"({"title":"T","author":"","date":"","content":"Alpha words here. Beta words here."})");
  // The older ask's analysis comes back last.
  rig.account.server().handle("POST", "/api/reader/analyze", [](const testing::RecordedRequest& request) {
    // The handler tells the two asks apart by the query in the body, as both use the same path and
    // the same article.
    const bool older = json::parse(request.body)->at("query") == "alpha";
    FakeResponse response = FakeResponse::json(older ? R"({"exactMatches":["Alpha words here."],"relatedConcepts":[]})"
                                                     : R"({"exactMatches":["Beta words here."],"relatedConcepts":[]})");
    // Long enough for the newer ask to fetch, analyse and land while this answer is held back.
    if (older) response.delay = std::chrono::milliseconds(400);
    return response;
  });
  // Started without waiting for its end. The lambda captures nothing and takes its values as
  // parameters: those are kept in the coroutine's frame, whereas captures would die with the
  // temporary lambda while the coroutine is still suspended.
  testing::Started<bool> older([](ArticleReaderPresentation& p, std::string base) -> QCoro::Task<bool> {
    co_await p.highlight("alpha", QUrl("https://news.example/story"), base);
    co_return true;
  }(presentation, rig.account.baseURL()));
  // Makes sure the older ask is already waiting for its analysis, so the two really overlap and
  // "beta" is the newer one.
  ASSERT_TRUE(testing::waitUntil([&] { return rig.account.requestCount("/api/reader/analyze") == 1; }));
  highlight("beta");
  EXPECT_EQ(presentation.exactMatches(), std::vector<std::string>{"Beta words here."});
  // Lets the late answer arrive. Had it landed, the matches below would read "Alpha words here.".
  older.wait();
  EXPECT_EQ(presentation.query(), "beta");
  EXPECT_EQ(presentation.exactMatches(), std::vector<std::string>{"Beta words here."});
  EXPECT_FALSE(presentation.isLoading());
}

}  // namespace
}  // namespace kestro
