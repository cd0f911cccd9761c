/*
 * Drives the highlight flow from start to finish against a simulated browser, reader service and
 * overlay, and checks the sentence returned together with the side effects. A test sets the page,
 * the service's analysis and the paint script's answer, runs a coroutine to its end, then looks at
 * what was recorded: scripts run, requests made, overlay calls and panel contents. The fixture's
 * recordings pile up within a test, so a later expectation in the same test counts earlier runs
 * too. PDF and window text routes are called directly, without resolving a document.
 */
#include "app/reader/reader_highlight_flow.h"

#include <gtest/gtest.h>

#include <QPdfDocument>
#include <QBuffer>

#include "app/reader/article_reader_presentation.h"
#include "app/reader/article_reader_service.h"
#include "app/reader/document_source.h"
#include "app/reader/highlight_overlay.h"
#include "app/reader/pdf_highlighter.h"
#include "app/reader/reader_test_rig.h"
#include "app/testing/test_pdf.h"
#include "core/text/text.h"
#include "platform/sim/sim_open_documents.h"
#include "platform/sim/sim_pdf_reader.h"

namespace kestro {
namespace {

using Items = std::vector<BrowserHighlightInjector::PayloadItem>;

// Stands in for the screen overlay: begin answers the number set in spots, whatever the phrases,
// and keeps them, so a test can see both that it was asked and what for.
class RecordingOverlay final : public HighlightOverlay {
 public:
  QCoro::Task<int> begin(Items items) override {
    begun.push_back(std::move(items));
    co_return spots;
  }
  void clear() override { ++clears; }
  int spots = 0;
  int clears = 0;
  std::vector<Items> begun;
};

const std::string kOneMatch = R"({"exactMatches":["tax credit"],"relatedConcepts":[]})";
const std::string kThreeMatches =
    R"({"exactMatches":["tax credit","rebate"],"relatedConcepts":[{"phrase":"solar panels","reason":"r"}]})";

// Starts from a service that answers one exact phrase, a page that reports 2 painted marks and a
// local model without an answer; tests change just the part they are about.
class ReaderHighlightFlowTest : public ::testing::Test {
 protected:
  ReaderHighlightFlowTest() {
    rig.account.setReaderAnalysis(kOneMatch);
    // Scripts are told apart by the words in them: atob marks the paint script, the style id
    // without atob the clearing script, location.href the address check, and the rest count as
    // reading the page's text. The first test excludes atob so that a paint script naming the
    // style is not answered as a clearing.
    evaluator = [this](const std::string& expression) {
      expressions.push_back(expression);
      if (text::contains(expression, "kestro-reader-style") && !text::contains(expression, "atob"))
        return testing::FakeDevTools::stringResult(R"({"ok":true})");
      if (text::contains(expression, "atob")) return testing::FakeDevTools::stringResult(paintAnswer);
      if (text::contains(expression, "location.href")) return testing::FakeDevTools::stringResult(tabAddress);
      return testing::FakeDevTools::stringResult(pageBody);
    };
    rig.devtools.evaluate = evaluator;
  }

  // Goes through argument checks and document resolving, with a token that is not cancelled, so
  // the "Stopped." answers do not occur here.
  ToolExecutionResult run(std::map<std::string, std::string> arguments) {
    ToolCall call("id", "highlight_article", std::move(arguments), ToolOrigin::builtin(), std::nullopt);
    CancellationToken token;
    return testing::runTask(flow.highlightArticleResolved(std::move(call), std::move(token)));
  }
  // Enters at highlightPDF, so the bytes need no open viewer; "Viewer" becomes the panel's title.
  ToolExecutionResult pdf(const QByteArray& bytes, std::string query = "tax credit") {
    ToolCall call("id", "highlight_article", {}, ToolOrigin::builtin(), std::nullopt);
    CancellationToken token;
    return testing::runTask(flow.highlightPDF(std::move(call), std::move(query), bytes.toStdString(), "Viewer", token));
  }
  // A page in the browser in front whose body is `body`.
  void pageInFront(std::string body, std::string url = "https://news.example/story") {
    pageBody = std::move(body);
    tabAddress = url;
    rig.browserInFront(url, pageBody);
    // Set again after browserInFront, so that the scripts are answered and recorded by the fixture
    // whatever that call put in place.
    rig.devtools.evaluate = evaluator;
  }
  // Runs of the paint script, whether or not they marked something.
  std::size_t paints() const {
    return static_cast<std::size_t>(std::count_if(expressions.begin(), expressions.end(),
                                                  [](const std::string& e) { return text::contains(e, "atob"); }));
  }

  // Members are built in this order and torn down in reverse. The flow holds references to those
  // above it, so it has to stay last.
  testing::ReaderRig rig;
  ManualScheduler scheduler;
  ArticleReaderPresentation presentation{scheduler};
  ArticleReaderService service{rig.http};
  platform::SimOpenDocuments openDocuments;
  platform::SimPdfReader pdfReader;
  DocumentSource documents{{rig.browser, rig.workspace, rig.ax, openDocuments, pdfReader, rig.http, rig.windowText}};
  RecordingOverlay overlay;
  // Empty stands for a local model that failed.
  std::optional<ReaderAnalysis> localAnswer;
  int localCalls = 0;
  std::vector<std::pair<std::string, std::string>> presented;  // query, address
  std::vector<std::string> expressions;
  std::function<nlohmann::json(const std::string&)> evaluator;
  // The count of 2 is fixed and does not depend on the page text or on the number of phrases, so
  // it tests the reading of the answer rather than a search.
  std::string pageBody, tabAddress, paintAnswer = R"({"ok":true,"count":2})";
  ReaderHighlightFlow flow{{documents, service, rig.pageText, rig.browser, presentation,
                            [this] { return rig.account.baseURL(); },
                            [this](std::string, std::string) -> QCoro::Task<std::optional<ReaderAnalysis>> {
                              ++localCalls;
                              co_return localAnswer;
                            },
                            [this](std::string q, QUrl url, std::optional<ReaderArticle>, std::optional<ReaderAnalysis>) {
                              presented.emplace_back(q, url.toString().toStdString());
                            },
                            [this] { return &overlay; }}};
};

TEST_F(ReaderHighlightFlowTest, TheServiceFirstThenTheOwnModelAndTheServicesErrorLast) {
  const ReaderAnalysis local{{"local phrase"}, {}, std::nullopt};
  // A stub from the service and a failing local model: the stub, cleaned.
  rig.account.setReaderAnalysis(R"({"exactMatches":["tax"],"relatedConcepts":[],"searchSummary":"Running in stub mode."})");
  // The local model is asked here and has nothing, which leaves the stub as the best answer.
  auto stub = testing::runTask(flow.analyzeArticle("the tax is due", "tax"));
  ASSERT_TRUE(stub.ok());
  EXPECT_EQ(stub->exactMatches, std::vector<std::string>{"tax"});
  // The service fails, the local model answers: the local answer.
  rig.account.setReaderAnalysis("not json");
  localAnswer = local;
  auto fromLocal = testing::runTask(flow.analyzeArticle("a local phrase here", "q"));
  ASSERT_TRUE(fromLocal.ok());
  EXPECT_EQ(fromLocal->exactMatches, std::vector<std::string>{"local phrase"});
  // Both fail: the service's error, never the local one.
  localAnswer.reset();
  auto none = testing::runTask(flow.analyzeArticle("text", "q"));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), ArticleReaderError::invalidResponse());
  // A real answer from the service: the local model is not asked.
  const int asked = localCalls;
  // Comparing with the count taken just before shows that this one call adds nothing, whatever the
  // earlier cases did.
  rig.account.setReaderAnalysis(kOneMatch);
  EXPECT_TRUE(testing::runTask(flow.analyzeArticle("the tax credit", "q")).ok());
  EXPECT_EQ(localCalls, asked);
}

TEST_F(ReaderHighlightFlowTest, ArgumentsAreCheckedBeforeAnythingIsRead) {
  // Both arguments are bad; the message about the query shows that it is checked first.
  EXPECT_EQ(run({{"query", " \n"}, {"url", "ftp://x"}}).humanMessage, "highlight_article needs a non-empty 'query'.");
  // Three ways to be refused: a scheme other than http(s), text that does not parse, and an
  // address without a scheme. The last also shows that the message quotes the trimmed address.
  for (const std::string bad : {"ftp://x", "not a url", "  example.com/page "}) {
    const ToolExecutionResult result = run({{"query", "q"}, {"url", bad}});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.humanMessage, "'" + text::trimmed(bad) + "' isn't a valid http(s) URL.");
  }
  EXPECT_TRUE(expressions.empty());
  EXPECT_EQ(rig.account.requests().size(), 0u);
}

TEST_F(ReaderHighlightFlowTest, PaintsInThePageAndTakesDownTheOverlay) {
  // 811 characters in all, which is over the 800 needed to use the tab's text without a fetch.
  pageInFront(std::string(800, 'a') + " tax credit");
  const ToolExecutionResult painted = run({{"query", "tax credit"}});
  EXPECT_TRUE(painted.success);
  EXPECT_EQ(painted.humanMessage, "Painted 2 highlights for \u201Ctax credit\u201D on the page.");
  EXPECT_EQ(overlay.clears, 1);
  EXPECT_TRUE(overlay.begun.empty());
  // Read on this machine: no fetch.
  EXPECT_EQ(rig.account.requestCount("/api/reader/fetch-article"), 0u);

  paintAnswer = R"({"ok":true,"count":1})";
  EXPECT_EQ(run({{"query", "q"}}).humanMessage, "Painted 1 highlight for \u201Cq\u201D on the page.");
}

TEST_F(ReaderHighlightFlowTest, NothingPaintedFallsBackToTheOverlay) {
  pageInFront(std::string(900, 'b'));
  // An answer without a count is taken as zero marks, not as a failure, which is what keeps the
  // panel closed below.
  paintAnswer = R"({"ok":true})";
  overlay.spots = 1;
  EXPECT_EQ(run({{"query", "tax credit"}}).humanMessage,
            "Highlighted 1 spot for \u201Ctax credit\u201D directly over the page (screen overlay). Do NOT call "
            "highlight_article again this turn \u2014 just continue.");
  ASSERT_EQ(overlay.begun.size(), 1u);
  // The query and the exact match are the same text, and they make one item rather than two.
  EXPECT_EQ(overlay.begun[0], (Items{{"tax credit", "exact"}}));
  overlay.spots = 0;
  const ToolExecutionResult none = run({{"query", "tax credit"}});
  EXPECT_TRUE(none.success);
  EXPECT_TRUE(text::startsWith(none.humanMessage, "No on-page matches for \u201Ctax credit\u201D \u2014 nothing was highlighted."));
  // A zero paint never opens the panel.
  EXPECT_TRUE(presented.empty());
}

TEST_F(ReaderHighlightFlowTest, AnUnscriptablePageGoesToTheOverlayThenThePanel) {
  pageInFront(std::string(900, 'c'));
  // Read as a failure rather than as zero marks, so the panel becomes the last resort once the
  // overlay finds nothing.
  paintAnswer = "ERR:NO_WINDOW";
  overlay.spots = 3;
  EXPECT_TRUE(text::startsWith(run({{"query", "q"}}).humanMessage,
                               "Highlighted 3 spots for \u201Cq\u201D directly over the page (Kestro's screen overlay"));
  EXPECT_TRUE(presented.empty());
  overlay.spots = 0;
  const ToolExecutionResult panel = run({{"query", "q"}});
  EXPECT_TRUE(panel.success);
  EXPECT_TRUE(text::startsWith(panel.humanMessage,
                               "Couldn't paint highlights on the page itself \u2014 NO_WINDOW Opened them in Kestro's "
                               "floating reader as a fallback."));
  // Two runs but one entry: the first run stopped at the overlay's 3 spots.
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(presented[0], (std::pair<std::string, std::string>{"q", "https://news.example/story"}));
}

TEST_F(ReaderHighlightFlowTest, ShortPageTextIsFetchedAndGatedArticlesRefused) {
  // 799 characters: fetched; the fetch fails, so the short text is still used.
  pageInFront(std::string(799, 'd'));
  // One character under the limit is enough to try the fetch, and the request counted below proves
  // that it was made.
  EXPECT_EQ(run({{"query", "q"}}).humanMessage, "Painted 2 highlights for \u201Cq\u201D on the page.");
  EXPECT_EQ(rig.account.requestCount("/api/reader/fetch-article"), 1u);
  // A fetched article wins over the short text; a teaser behind a gate is refused.
  rig.account.setReaderArticle("https://news.example/story",
                               R"({"title":"T","author":"","date":"","content":"Teaser. Subscribe to keep reading."})");
  const ToolExecutionResult gated = run({{"query", "q"}});
  EXPECT_FALSE(gated.success);
  EXPECT_TRUE(text::startsWith(gated.humanMessage, "This article's body is behind a signup/paywall gate"));
  // Nothing read on this machine and nothing fetched: the fetch's error.
  pageInFront("");
  // An object without the article's fields makes the fetch fail, and the empty page leaves no
  // short text to fall back on.
  rig.account.setReaderArticle("https://news.example/story", "{}");
  const ToolExecutionResult failed = run({{"query", "q"}});
  EXPECT_FALSE(failed.success);
  EXPECT_FALSE(failed.humanMessage.empty());
}

TEST_F(ReaderHighlightFlowTest, AnAddressTheTabDoesNotShowIsFetchedIntoThePanel) {
  // The tab's text is long enough and holds the phrase, so it would be painted if the address were
  // not compared first.
  pageInFront(std::string(900, 'e') + " tax credit", "https://news.example/other");
  rig.account.setReaderArticle("https://paper.example/story",
                               R"({"title":"T","author":"","date":"","content":"The tax credit covers solar panels."})");
  const ToolExecutionResult result = run({{"query", "tax credit"}, {"url", " https://paper.example/story "}});
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.humanMessage,
            "Found 1 match for \u201Ctax credit\u201D in paper.example \u2014 showing highlights in Kestro.");
  EXPECT_EQ(paints(), 0u);
  EXPECT_TRUE(presentation.isPresented());
  EXPECT_EQ(presentation.content(), "The tax credit covers solar panels.");

  // The tab shows that very address (its fragment aside): painted there.
  tabAddress = "https://paper.example/story#part-2";
  // The upper-case scheme and the tab's fragment do not matter to the comparison. The single paint
  // counted next belongs to this run, as the one before had none.
  EXPECT_EQ(run({{"query", "tax credit"}, {"url", "HTTPS://paper.example/story"}}).humanMessage,
            "Painted 2 highlights for \u201Ctax credit\u201D on the page.");
  EXPECT_EQ(paints(), 1u);
}

TEST_F(ReaderHighlightFlowTest, PdfsAreOpenedOnceSearchedAndShown) {
  const QByteArray bytes = testing::textPdf({"The Tax Credit applies to solar panels.", "A tax credit again."});
  const ToolExecutionResult one = pdf(bytes);
  EXPECT_TRUE(one.success);
  // One phrase makes 1 match in the sentence, although it stands on both pages and gives the two
  // selections checked below.
  EXPECT_EQ(one.humanMessage, "Highlighted 1 match for \u201Ctax credit\u201D in the PDF \u2014 showing it in Kestro.");
  ASSERT_TRUE(presentation.pdfDocument());
  EXPECT_EQ(presentation.title(), "Viewer");
  // Case ignored, one selection per place, in the exact colour.
  ASSERT_EQ(presentation.pdfSelections().size(), 2u);
  EXPECT_EQ(presentation.pdfSelections()[0].page, 0);
  EXPECT_EQ(presentation.pdfSelections()[1].page, 1);
  EXPECT_EQ(presentation.pdfSelections()[0].color, PdfHighlighter::exactColor());

  rig.account.setReaderAnalysis(kThreeMatches);
  // Two exact phrases and one related make 3, though "rebate" is not in the PDF. Related places
  // come after exact ones, so the last selection has the related colour.
  EXPECT_EQ(pdf(bytes).humanMessage, "Highlighted 3 matches for \u201Ctax credit\u201D in the PDF \u2014 showing it in Kestro.");
  EXPECT_EQ(presentation.pdfSelections().back().color, PdfHighlighter::relatedColor());

  const std::size_t asked = rig.account.requestCount("/api/reader/analyze");
  // Pictures without text, bytes that do not open and a page of blanks get the same answer. The
  // request count taken before must not move, since there is nothing to analyse.
  for (const QByteArray& unreadable : {testing::picturePdf(), QByteArray("%PDF-1.4 broken"), testing::textPdf({" \n "})}) {
    const ToolExecutionResult scanned = pdf(unreadable);
    EXPECT_FALSE(scanned.success);
    EXPECT_EQ(scanned.humanMessage, "Couldn't read text from that PDF \u2014 it may be scanned images rather than text.");
  }
  EXPECT_EQ(rig.account.requestCount("/api/reader/analyze"), asked);
}

TEST_F(ReaderHighlightFlowTest, PdfSearchesEachTextOnce) {
  auto document = std::make_shared<QPdfDocument>();
  const QByteArray bytes = testing::textPdf({"Tax credit and tax credit.", "Solar panels."});
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  document->load(&buffer);
  const ReaderAnalysis twice{{"Tax Credit", "  tax credit "}, {{"TAX CREDIT", std::nullopt, "r"}}, std::nullopt};
  // The texts differ just in case and padding and equal the query, so they are searched as one: 2
  // places give 2 selections, where a search for each of the three would give 6.
  EXPECT_EQ(PdfHighlighter::selections(*document, twice, "tax credit").size(), 2u);
  // The concept has no phrase, so its second text, "panels", is searched instead. The query "x"
  // adds no selection, although "Tax" on the first page contains that letter.
  const ReaderAnalysis none{{"absent words"}, {{std::nullopt, std::string("panels"), "r"}}, std::nullopt};
  const std::vector<PdfSelection> related = PdfHighlighter::selections(*document, none, "x");
  ASSERT_EQ(related.size(), 1u);
  EXPECT_EQ(related[0].page, 1);
  EXPECT_EQ(related[0].color, PdfHighlighter::relatedColor());
  EXPECT_FALSE(related[0].bounds.isEmpty());
}

TEST_F(ReaderHighlightFlowTest, WindowTextIsShownInThePanel) {
  ToolCall call("id", "highlight_article", {}, ToolOrigin::builtin(), std::nullopt);
  CancellationToken token;
  rig.account.setReaderAnalysis(R"({"exactMatches":[],"relatedConcepts":[]})");
  // The call is passed by copy, and the empty analysis still counts as a success that opens the
  // panel.
  const ToolExecutionResult result =
      testing::runTask(flow.highlightWindowText(call, "q", "Some window text.", "Notes", token));
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.humanMessage, "No matches for \u201Cq\u201D in Notes \u2014 opened the text in Kestro anyway.");
  EXPECT_TRUE(presentation.isPresented());
  EXPECT_EQ(presentation.title(), "Notes");
}

TEST_F(ReaderHighlightFlowTest, ClearingTakesDownOverlayPanelAndPageMarks) {
  presentation.showText("q", "Notes", "text", {});
  // No browser in front: the page's marks are not cleared.
  EXPECT_FALSE(testing::runTask(flow.clearHighlights()));
  EXPECT_EQ(overlay.clears, 1);
  // Dismissing takes effect through the scheduler, so the panel is checked after the work already
  // due has run.
  scheduler.advance(0);
  EXPECT_FALSE(presentation.isPresented());
  pageInFront("body");
  EXPECT_TRUE(testing::runTask(flow.clearHighlights()));
  EXPECT_TRUE(text::contains(expressions.back(), "getElementById('kestro-reader-style')"));
  // Replaces the fixture's routing: the browser is still in front, but the clearing script does
  // not report success, so the answer turns to false.
  rig.devtools.evaluate = [](const std::string&) { return testing::FakeDevTools::stringResult("ERR:NO_WINDOW"); };
  EXPECT_FALSE(testing::runTask(flow.clearHighlights()));
}

}  // namespace
}  // namespace kestro
