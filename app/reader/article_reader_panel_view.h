#pragma once
// The content of the reader panel: a dark rounded card with a header (the "SMART READER" kicker,
// the title in at most two lines, the query with its match count, a close button) and then one
// of three states: a loading row, an error, or the result (a summary card, a legend of the two
// highlight kinds, the exact matches as chips, up to six related concepts with their reasons,
// and the document: the article text with its highlights, selectable, or the PDF with its marked
// passages, clipped to rounded corners). It holds only the presentation, follows every change of
// it on the next turn of the event loop, and changes nothing itself but for the close button,
// which asks the presentation to dismiss.

#include <QWidget>

#include <optional>

#include "core/reader/article_highlight_builder.h"

class QLabel;
class QTextEdit;
class QToolButton;
class QVBoxLayout;

namespace kestro {

class ArticleReaderPresentation;
class FlowChipRow;

class ArticleReaderPanelView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPadding = 16;
  static constexpr int kSpacing = 12;
  static constexpr double kCornerRadius = 22;
  static constexpr int kMaxRelatedShown = 6;

  explicit ArticleReaderPanelView(ArticleReaderPresentation& presentation, QWidget* parent = nullptr);

  // Applies the presentation's state now (it is also applied on the next turn after a change).
  void refreshNow();

  // "Search: “tax” · 1 match" and its plural.
  static QString queryLine(const QString& query, int matchCount);

  // The parts, for tests and the panel's geometry.
  QLabel* titleLabel() const { return title_; }
  QLabel* queryLabel() const { return query_; }
  QToolButton* closeButton() const { return close_; }
  QWidget* loadingRow() const { return loading_; }
  QLabel* errorLabel() const { return error_; }
  QLabel* summaryCard() const { return summary_; }
  QWidget* legend() const { return legend_; }
  QWidget* chipSection() const { return chipSection_; }
  FlowChipRow* exactChips() const { return chips_; }
  QWidget* relatedSection() const { return relatedSection_; }
  int relatedEntriesShown() const { return relatedShown_; }
  QTextEdit* articleView() const { return article_; }
  // The PDF's view (a ReaderPdfView), made the first time a PDF is shown: Qt PDF is loaded then.
  QWidget* pdfView() const { return pdf_; }
  // The full title as given (the label shows at most two lines of it).
  const QString& fullTitle() const { return fullTitle_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void scheduleRefresh();
  void makePdfView();
  void applyTitle();
  void applyArticle();

  ArticleReaderPresentation& presentation_;
  bool refreshPending_ = false;
  QVBoxLayout* layout_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* query_ = nullptr;
  QToolButton* close_ = nullptr;
  QWidget* loading_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* summary_ = nullptr;
  QWidget* legend_ = nullptr;
  QWidget* chipSection_ = nullptr;
  FlowChipRow* chips_ = nullptr;
  QWidget* relatedSection_ = nullptr;
  QVBoxLayout* relatedList_ = nullptr;
  int relatedShown_ = 0;
  QTextEdit* article_ = nullptr;
  QWidget* pdf_ = nullptr;
  QWidget* spacer_ = nullptr;
  QString fullTitle_;
  std::optional<HighlightedText> shownArticle_;
};

}  // namespace kestro
