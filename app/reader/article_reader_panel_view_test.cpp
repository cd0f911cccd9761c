/*
 * Checks which parts of the reader card are visible for a given presentation state, what its
 * header says, how the article text is marked, and how chips flow into columns. The panel tests
 * drive an ArticleReaderPresentation, bring the view up to date at once, and then read the view's
 * widgets. A hand-run scheduler holds back deferred work, so a test can look at the state before
 * and after it. The chip row is tested alone, by arithmetic on its widths.
 */
#include "app/reader/article_reader_panel_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPdfDocument>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>

#include "app/base/scheduler.h"
#include "app/reader/article_reader_presentation.h"
#include "app/reader/flow_chip_row.h"
#include "app/testing/event_loop.h"

namespace kestro {
namespace {

// The phrases are made up and need not occur in the text shown with them. A summary is set
// whatever the counts, so a state built from this also has a summary card, even with 0 and 0.
ReaderAnalysis analysisWith(int exact, int related) {
  ReaderAnalysis analysis;
  for (int i = 0; i < exact; ++i) analysis.exactMatches.push_back("exact " + std::to_string(i));
  for (int i = 0; i < related; ++i)
    analysis.relatedConcepts.push_back({"related " + std::to_string(i), std::nullopt, "reason " + std::to_string(i)});
  analysis.searchSummary = "The summary.";
  return analysis;
}

class ArticleReaderPanelViewTest : public ::testing::Test {
 protected:
  // Qt widgets need the application object first, and this runs before the first fixture builds
  // its view.
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
  ArticleReaderPanelViewTest() {
    // 440 less the padding of 16 on both sides leaves 408, the width used in the chip row test.
    view.resize(440, 520);
    view.show();
  }
  // What the card shows below its header, in order.
  std::vector<std::string> shown() {
    // Changes reach the widgets only on a later turn of the event loop, which these tests do not
    // run, so the refresh is forced here.
    view.refreshNow();
    std::vector<std::string> parts;
    // The pointers are read afresh on every call because the PDF view is null until a first PDF
    // has been shown.
    const std::pair<QWidget*, const char*> all[] = {
        {view.loadingRow(), "loading"},   {view.errorLabel(), "error"},     {view.summaryCard(), "summary"},
        {view.legend(), "legend"},        {view.chipSection(), "chips"},    {view.relatedSection(), "related"},
        {view.articleView(), "article"},  {view.pdfView(), "pdf"},
    };
    for (const auto& [widget, name] : all)
      if (widget && widget->isVisibleTo(&view)) parts.push_back(name);
    return parts;
  }

  // The order matters: the presentation refers to the scheduler and the view to the presentation,
  // and members are destroyed in reverse, so the view goes first.
  ManualScheduler scheduler;
  ArticleReaderPresentation presentation{scheduler};
  ArticleReaderPanelView view{presentation};
};

TEST_F(ArticleReaderPanelViewTest, OneStateAtATimeLoadingThenErrorThenResult) {
  presentation.showText("tax", "Title", "Some tax text.", analysisWith(1, 2));
  EXPECT_EQ(shown(), (std::vector<std::string>{"summary", "legend", "chips", "related", "article"}));
  // The text and analysis from showText are still held by the presentation, so this shows that an
  // error outranks a result. The loading step below outranks the error in the same way, as the
  // message stays set.
  presentation.setErrorMessage("It failed.");
  EXPECT_EQ(shown(), std::vector<std::string>{"error"});
  EXPECT_EQ(view.errorLabel()->text(), "It failed.");
  presentation.setIsLoading(true);
  EXPECT_EQ(shown(), std::vector<std::string>{"loading"}) << "loading hides everything else";
  EXPECT_TRUE(view.titleLabel()->isVisibleTo(&view));
  EXPECT_TRUE(view.closeButton()->isVisibleTo(&view));

  // showSummary itself clears the error and the loading flag left by the steps above. An empty
  // hint gives no card and an empty text no document.
  presentation.showSummary("Summary", "", "");
  EXPECT_TRUE(shown().empty()) << "no summary card and no document";
  presentation.showSummary("Summary", "", "From Reader");
  EXPECT_EQ(shown(), std::vector<std::string>{"summary"});

  // With no exact matches the chip section still shows, only without chips.
  ReaderAnalysis relatedOnly = analysisWith(0, 8);
  presentation.showText("q", "T", "text", relatedOnly);
  EXPECT_EQ(shown(), (std::vector<std::string>{"summary", "legend", "chips", "related", "article"}));
  EXPECT_EQ(view.relatedEntriesShown(), 6) << "the first six of eight";
  EXPECT_TRUE(view.exactChips()->items().isEmpty());

  // This has to come before the first showPDF of the test, which creates the view.
  EXPECT_EQ(view.pdfView(), nullptr) << "the PDF's view (and Qt PDF) comes with the first PDF";
  // A document that was never loaded is enough, since only its presence picks the PDF state.
  presentation.showPDF("q", std::make_shared<QPdfDocument>(), std::nullopt, "Viewer", analysisWith(2, 2), {});
  EXPECT_EQ(shown(), (std::vector<std::string>{"summary", "legend", "pdf"})) << "a PDF has no chips or related list";
  presentation.showPDF("q", std::make_shared<QPdfDocument>(), std::nullopt, "Viewer", ReaderAnalysis{}, {});
  EXPECT_EQ(shown(), std::vector<std::string>{"pdf"});
}

TEST_F(ArticleReaderPanelViewTest, TheHeaderTellsTheQueryAndItsMatches) {
  EXPECT_EQ(ArticleReaderPanelView::queryLine("tax", 1), "Search: \u201ctax\u201d \u00b7 1 match");
  EXPECT_EQ(ArticleReaderPanelView::queryLine("tax", 0), "Search: \u201ctax\u201d \u00b7 0 matches");
  EXPECT_EQ(ArticleReaderPanelView::queryLine("tax", 2), "Search: \u201ctax\u201d \u00b7 2 matches");
  presentation.showText(" tax ", "Taxes", "The tax rate rose.", analysisWith(1, 0));
  view.refreshNow();
  EXPECT_EQ(view.queryLabel()->text(), "Search: \u201ctax\u201d \u00b7 1 match");
  EXPECT_TRUE(view.queryLabel()->isVisibleTo(&view));
  // A summary has no query, so the line from the text before it must disappear.
  presentation.showSummary("Summary", "note", "");
  view.refreshNow();
  EXPECT_FALSE(view.queryLabel()->isVisibleTo(&view));

  // 18 characters repeated 12 times make 216, too long for two lines at this width.
  const QString longTitle = QString("A very long title ").repeated(12);
  presentation.showSummary(longTitle.toStdString(), "note", "");
  view.refreshNow();
  const QString shownTitle = view.titleLabel()->text();
  EXPECT_TRUE(shownTitle.endsWith(QString::fromUtf8("\u2026")));
  EXPECT_LT(shownTitle.size(), longTitle.size());
  // The 2 extra pixels leave room for rounding in the label's height.
  EXPECT_LE(view.titleLabel()->heightForWidth(view.titleLabel()->width()), 2 * view.titleLabel()->fontMetrics().lineSpacing() + 2);

  // The click only queues the dismissal with delay 0. The panel counts as presented until the
  // scheduler runs what is due.
  view.closeButton()->click();
  EXPECT_TRUE(presentation.isPresented());
  scheduler.runDue();
  EXPECT_FALSE(presentation.isPresented()) << "the close button asks the presentation to dismiss";
}

TEST_F(ArticleReaderPanelViewTest, TheArticleIsSelectableTextWithItsMarks) {
  ReaderAnalysis analysis;
  analysis.exactMatches = {"solar power"};
  analysis.relatedConcepts = {{"wind farms", std::nullopt, "r"}};
  presentation.showText("solar", "T", "Cheap solar power and wind farms.", analysis);
  view.refreshNow();
  const QTextEdit* article = view.articleView();
  EXPECT_EQ(article->toPlainText(), "Cheap solar power and wind farms.");
  EXPECT_TRUE(article->textInteractionFlags() & Qt::TextSelectableByMouse);
  // charFormat describes the character before the cursor. "solar power" covers indexes 6 to 16 and
  // "wind farms" 22 to 31, so positions 8 and 25 fall well inside them, while 3 lies in the
  // unmarked "Cheap".
  QTextCursor cursor(article->document());
  cursor.setPosition(8);  // inside "solar power"
  EXPECT_EQ(cursor.charFormat().background().color(), QColor::fromRgbF(0.23f, 0.51f, 0.96f, 0.38f));
  cursor.setPosition(25);  // inside "wind farms"
  EXPECT_EQ(cursor.charFormat().background().color(), QColor::fromRgbF(0.98f, 0.55f, 0.24f, 0.34f));
  cursor.setPosition(3);
  EXPECT_EQ(cursor.charFormat().background().style(), Qt::NoBrush);
}

// Columns are at least 64 wide with gaps of 6. Five need 5 × 64 + 4 × 6 = 344 and six need 414, so
// 408 holds five, which share the spare room: (408 − 24) / 5 = 76.8. A width of 60 is too small
// for even one, yet one column is the minimum.
TEST(FlowChipRow, FiveColumnsOf76Point8In408) {
  testing::ensureCoreApplication();
  EXPECT_EQ(FlowChipRow::columns(408), 5);
  EXPECT_DOUBLE_EQ(FlowChipRow::columnWidth(408), 76.8);
  EXPECT_EQ(FlowChipRow::columns(60), 1);
  EXPECT_EQ(FlowChipRow::columns(134), 2);  // 2 × 64 + 6
  FlowChipRow row(true);
  row.resize(408, 100);
  row.setItems({"one", "two", "three", "four", "five", "six", "seven"});
  const std::vector<QRectF> frames = row.chipFrames(408);
  ASSERT_EQ(frames.size(), 7u);
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(frames[i].x(), i * (76.8 + 6)) << i;
  // The sixth and seventh chips start a second row at the left edge, below the first.
  EXPECT_DOUBLE_EQ(frames[5].x(), 0);
  EXPECT_DOUBLE_EQ(frames[6].x(), 76.8 + 6);
  EXPECT_GT(frames[5].y(), frames[0].bottom());
  // A chip wider than its column wraps inside it, and its row grows.
  const double oneLine = frames[0].height();
  row.setItems({"a chip whose text is far wider than one column"});
  const QRectF wide = row.chipFrames(408).front();
  EXPECT_LE(wide.width(), 76.8);
  EXPECT_GT(wide.height(), oneLine * 1.5);
}

}  // namespace
}  // namespace kestro
