/*
 * Draws the reader card and fills it from the presentation. The constructor builds the rows once,
 * apart from the PDF view, which waits for the first PDF result; afterwards refreshNow() reads the
 * whole presentation and shows, hides and fills the rows to match. The presentation's change
 * signals all lead to scheduleRefresh(), which folds a burst of them into one refresh on a later
 * turn of the event loop. Closing goes the other way: the button and Escape only tell the
 * presentation, and the window is hidden elsewhere.
 */
#include "app/reader/article_reader_panel_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/hud/hud_font.h"
#include "app/hud/island_palette.h"
#include "app/reader/article_reader_presentation.h"
#include "app/reader/flow_chip_row.h"
#include "app/reader/reader_pdf.h"

namespace kestro {

namespace {

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }
QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}
// Style sheets read the eight-digit form with the alpha first, as in #ff000000 for opaque black,
// so translucent colours survive the trip through text.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }
QColor highlightColor(ArticleHighlightKind kind) {
  const HighlightColor c = ArticleHighlightBuilder::background(kind);
  return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                          static_cast<float>(c.alpha));
}
// The length is passed along, so a zero byte inside the text does not cut it short.
QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* makeLabel(QWidget* parent, const QFont& font, const QColor& color, bool wrap) {
  auto* label = new QLabel(parent);
  label->setFont(font);
  // Titles, summaries and reasons may contain < or &; plain text shows them literally where Qt's
  // automatic format could take them for markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  label->setStyleSheet("QLabel { color: " + css(color) + "; background: transparent; }");
  return label;
}

// A label whose text is shown in upper case with extra letter spacing (the kicker, section
// titles).
QLabel* makeCaps(QWidget* parent, const QString& text, double size, QFont::Weight weight, const QColor& color,
                 double tracking) {
  QFont font = hudFont(size, weight);
  font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
  QLabel* label = makeLabel(parent, font, color, false);
  // The text itself is converted, so callers can pass ordinary spelling.
  label->setText(text.toUpper());
  return label;
}

// The small spinning indicator of the loading row.
class Spinner final : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(14, 14);
    timer_.setInterval(60);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      // Twelve steps of 30 degrees, one each 60 ms, make a turn in 0.72 s. The modulo keeps the
      // angle between 0 and 330.
      angle_ = (angle_ + 30) % 360;
      update();
    });
  }

 protected:
  // The timer runs only while the spinner is visible. Hiding the loading row hides this child too,
  // so an idle panel is not repainted.
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(white(0.72), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The minus sign turns the
    // growing angle into clockwise motion, and the 270-degree span leaves a quarter open so that
    // the turning can be seen.
    p.drawArc(QRectF(2, 2, 10, 10), -angle_ * 16, 270 * 16);
  }

 private:
  QTimer timer_;
  int angle_ = 0;
};

// The close button: an "xmark" on a faint circle, no chrome.
class CloseButton final : public QToolButton {
 public:
  explicit CloseButton(QWidget* parent) : QToolButton(parent) {
    setFixedSize(26, 26);
    setToolTip("Close");
    setAccessibleName("Close");
    setCursor(Qt::PointingHandCursor);
    // A click on the button leaves the keyboard focus with the widget that has it.
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.08));
    p.drawEllipse(QRectF(0, 0, 26, 26));
    // The glyph of an 11-point bold x mark.
    p.setPen(QPen(white(0.7), 1.8, Qt::SolidLine, Qt::RoundCap));
    // The centre of the 26-point button and half the width of the mark, so the strokes run from
    // 9.4 to 16.6 both ways.
    const double c = 13, h = 3.6;
    p.drawLine(QPointF(c - h, c - h), QPointF(c + h, c + h));
    p.drawLine(QPointF(c + h, c - h), QPointF(c - h, c + h));
  }
};

// A colour swatch and its label (the legend).
QWidget* makeSwatch(QWidget* parent, ArticleHighlightKind kind, const QString& text) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  auto* swatch = new QLabel(row);
  swatch->setFixedSize(12, 8);
  const HighlightColor c = ArticleHighlightBuilder::background(kind);
  // Takes the highlight's hue but a fixed opacity of 0.85, so the small swatch does not follow the
  // opacity used behind the article's text.
  const QColor colour = QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                                         static_cast<float>(c.blue), 0.85f);
  swatch->setStyleSheet("QLabel { background: " + css(colour) + "; border-radius: 2px; }");
  layout->addWidget(swatch, 0, Qt::AlignVCenter);
  QLabel* label = makeLabel(row, hudFont(10, QFont::Medium), white(0.55), false);
  label->setText(text);
  layout->addWidget(label, 0, Qt::AlignVCenter);
  return row;
}

}  // namespace

// Only a count of one is singular: 1 gives "1 match", while 0 gives "0 matches".
QString ArticleReaderPanelView::queryLine(const QString& query, int matchCount) {
  return QString::fromUtf8("Search: \u201c") + query + QString::fromUtf8("\u201d \u00b7 ") + QString::number(matchCount) +
         " match" + (matchCount == 1 ? "" : "es");
}

ArticleReaderPanelView::ArticleReaderPanelView(ArticleReaderPresentation& presentation, QWidget* parent)
    : QWidget(parent), presentation_(presentation) {
  setAttribute(Qt::WA_TranslucentBackground);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout_->setSpacing(kSpacing);
  layout_->setAlignment(Qt::AlignTop);

  // Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  titles->addWidget(makeCaps(this, "Smart Reader", 11, QFont::DemiBold, withAlpha(IslandPalette::listen(), 0.95), 0.6));
  title_ = makeLabel(this, hudFont(15, QFont::DemiBold), white(0.96), true);
  titles->addWidget(title_);
  query_ = makeLabel(this, hudFont(11, QFont::Normal), white(0.55), true);
  titles->addWidget(query_);
  // The titles take all the spare width; the button keeps its fixed size at the top right, however
  // many lines the title has.
  header->addLayout(titles, 1);
  close_ = new CloseButton(this);
  header->addWidget(close_, 0, Qt::AlignTop);
  layout_->addLayout(header);
  connect(close_, &QToolButton::clicked, this, [this] { presentation_.dismiss(); });
  // Escape closes it too, once a click gave the panel the keyboard.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // The shortcut works whichever child of the window has the focus, for example the article after
  // a click in it.
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] { presentation_.dismiss(); });

  // Loading row.
  loading_ = new QWidget(this);
  auto* loadingLayout = new QHBoxLayout(loading_);
  loadingLayout->setContentsMargins(0, 0, 0, 0);
  loadingLayout->setSpacing(8);
  loadingLayout->addWidget(new Spinner(loading_), 0, Qt::AlignVCenter);
  QLabel* searching = makeLabel(loading_, hudFont(12, QFont::Medium), white(0.72), false);
  searching->setText(QString::fromUtf8("Searching the article\u2026"));
  loadingLayout->addWidget(searching, 1, Qt::AlignVCenter);
  layout_->addWidget(loading_);

  // Error.
  error_ = makeLabel(this, hudFont(12, QFont::Normal), withAlpha(IslandPalette::error(), 0.95), true);
  layout_->addWidget(error_);

  // Summary card.
  summary_ = makeLabel(this, hudFont(12, QFont::Normal), white(0.82), true);
  // Replaces the style sheet set by makeLabel(), so the text colour has to be given again along
  // with the card's background and padding.
  summary_->setStyleSheet("QLabel { color: " + css(white(0.82)) + "; background: " + css(white(0.06)) +
                          "; border-radius: 12px; padding: 12px; }");
  layout_->addWidget(summary_);

  // Legend.
  legend_ = new QWidget(this);
  auto* legendLayout = new QHBoxLayout(legend_);
  legendLayout->setContentsMargins(0, 0, 0, 0);
  legendLayout->setSpacing(14);
  legendLayout->addWidget(makeSwatch(legend_, ArticleHighlightKind::exact, "Exact"));
  legendLayout->addWidget(makeSwatch(legend_, ArticleHighlightKind::related, "Related"));
  legendLayout->addStretch(1);
  layout_->addWidget(legend_);

  // Exact chips.
  chipSection_ = new QWidget(this);
  auto* chipLayout = new QVBoxLayout(chipSection_);
  chipLayout->setContentsMargins(0, 0, 0, 0);
  chipLayout->setSpacing(6);
  chipLayout->addWidget(makeCaps(chipSection_, "Exact", 9, QFont::Bold, white(0.45), 0.8));
  chips_ = new FlowChipRow(true, chipSection_);
  chipLayout->addWidget(chips_);
  layout_->addWidget(chipSection_);

  // Related concepts.
  relatedSection_ = new QWidget(this);
  auto* relatedLayout = new QVBoxLayout(relatedSection_);
  relatedLayout->setContentsMargins(0, 0, 0, 0);
  relatedLayout->setSpacing(8);
  relatedLayout->addWidget(makeCaps(relatedSection_, "Related", 9, QFont::Bold, white(0.45), 0.8));
  // The entries have a layout of their own, so refreshNow() can empty it without removing the
  // section's caption.
  relatedList_ = new QVBoxLayout;
  relatedList_->setSpacing(8);
  relatedLayout->addLayout(relatedList_);
  layout_->addWidget(relatedSection_);

  // The document: the article's text, or the PDF.
  article_ = new QTextEdit(this);
  article_->setReadOnly(true);
  article_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  article_->setFrameShape(QFrame::NoFrame);
  article_->setFocusPolicy(Qt::ClickFocus);
  article_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  article_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  article_->setFont(hudFont(13, QFont::Normal));
  article_->setStyleSheet("QTextEdit { background: transparent; color: " + css(white(0.82)) + "; }" + readerScrollBarStyle());
  // The editor paints its text in the viewport, which must not fill itself, or it would cover the
  // card's gradient.
  article_->viewport()->setAutoFillBackground(false);
  layout_->addWidget(article_, 1);
  spacer_ = new QWidget(this);
  // Takes up the free height when neither the article nor a PDF is shown, which keeps the rows
  // above from being spread over the card.
  spacer_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  layout_->addWidget(spacer_, 1);

  // One handler serves every signal, since a refresh reads the complete state and need not know
  // what changed. A new property that the card shows needs its signal connected here too.
  const auto changed = [this] { scheduleRefresh(); };
  connect(&presentation_, &ArticleReaderPresentation::isPresentedChanged, this, changed);
  connect(&presentation_, &ArticleReaderPresentation::isLoadingChanged, this, changed);
  connect(&presentation_, &ArticleReaderPresentation::queryChanged, this, changed);
  connect(&presentation_, &ArticleReaderPresentation::titleChanged, this, changed);
  connect(&presentation_, &ArticleReaderPresentation::contentChanged, this, changed);
  connect(&presentation_, &ArticleReaderPresentation::sourceURLChanged, this, changed);
  connect(&presentation_, &ArticleReaderPresentation::exactMatchesChanged, this, changed);
  connect(&presentation_, &ArticleReaderPresentation::relatedChanged, this, changed);
  connect(&presentation_, &ArticleReaderPresentation::summaryChanged, this, changed);
  connect(&presentation_, &ArticleReaderPresentation::errorMessageChanged, this, changed);
  connect(&presentation_, &ArticleReaderPresentation::highlightedChanged, this, changed);
  connect(&presentation_, &ArticleReaderPresentation::pdfDocumentChanged, this, changed);
  connect(&presentation_, &ArticleReaderPresentation::pdfSelectionsChanged, this, changed);
  // Signals sent before this view existed were missed, so the current state is read at once and
  // the card is right before it is first shown.
  refreshNow();
}

// Leaves pdf_ null when there is no PDF support; refreshNow() then shows the spacer and tries
// again at the next refresh with a PDF.
void ArticleReaderPanelView::makePdfView() {
  ReaderPdf* pdf = readerPdf();
  if (!pdf) return;
  pdf_ = pdf->makeView(this);
  // The view is known here only as a widget, so the scroll bar is styled only if it turns out to
  // be a scroll area.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(pdf_)) area->verticalScrollBar()->setStyleSheet(readerScrollBarStyle());
  // Where the document goes: below the article, above the spacer.
  layout_->insertWidget(layout_->indexOf(article_) + 1, pdf_, 1);
}

void ArticleReaderPanelView::scheduleRefresh() {
  // A refresh already waiting will read this change as well, so setting a title, a text and
  // matches in one go costs one refresh.
  if (refreshPending_) return;
  refreshPending_ = true;
  QPointer<ArticleReaderPanelView> self(this);
  QTimer::singleShot(0, this, [self] {
    // A refreshNow() that ran in the meantime has cleared the flag, and the queued call then has
    // nothing left to do.
    if (self && self->refreshPending_) self->refreshNow();
  });
}

void ArticleReaderPanelView::refreshNow() {
  // Cleared before anything is read, so a change signalled during the refresh can schedule another
  // one.
  refreshPending_ = false;
  const ArticleReaderPresentation& p = presentation_;
  fullTitle_ = fromUtf8(p.title());
  applyTitle();
  query_->setVisible(!p.query().empty());
  query_->setText(queryLine(fromUtf8(p.query()), p.matchCount()));

  // Exactly one of these three holds. Loading wins over an error, so a message left from an
  // earlier request stays hidden while a new one runs.
  const bool loading = p.isLoading();
  const bool failed = !loading && p.errorMessage().has_value();
  const bool result = !loading && !failed;
  loading_->setVisible(loading);
  error_->setVisible(failed);
  if (failed) error_->setText(fromUtf8(*p.errorMessage()));

  const bool hasSummary = result && p.summary() && !p.summary()->empty();
  summary_->setVisible(hasSummary);
  if (hasSummary) summary_->setText(fromUtf8(*p.summary()));
  const bool hasPhrases = !p.exactMatches().empty() || !p.related().empty();
  legend_->setVisible(result && hasPhrases);
  const bool pdf = p.pdfDocument() != nullptr;
  // A PDF keeps the legend but gets no phrase lists, which leaves the height to its pages.
  const bool chips = result && hasPhrases && !pdf;
  chipSection_->setVisible(chips);
  QStringList exact;
  for (const std::string& match : p.exactMatches()) exact << fromUtf8(match);
  chips_->setItems(exact);
  const bool related = chips && !p.related().empty();
  relatedSection_->setVisible(related);
  // takeAt() hands over the layout item but not the widget in it, so both are deleted here;
  // otherwise old entries would stay as children of the section. It returns null once the list is
  // empty, which ends the loop.
  while (QLayoutItem* item = relatedList_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  relatedShown_ = 0;
  if (related) {
    for (const ReaderRelatedPair& pair : p.related()) {
      // Pairs beyond the limit are left out in the order given, and relatedShown_ ends as the
      // number of entries really built.
      if (relatedShown_ == kMaxRelatedShown) break;
      auto* entry = new QWidget(relatedSection_);
      auto* entryLayout = new QVBoxLayout(entry);
      entryLayout->setContentsMargins(0, 2, 0, 2);
      entryLayout->setSpacing(2);
      QLabel* phrase = makeLabel(entry, hudFont(12, QFont::DemiBold), white(0.92), true);
      phrase->setText(fromUtf8(pair.phrase));
      QLabel* reason = makeLabel(entry, hudFont(11, QFont::Normal), white(0.55), true);
      reason->setText(fromUtf8(pair.reason));
      entryLayout->addWidget(phrase);
      entryLayout->addWidget(reason);
      relatedList_->addWidget(entry);
      ++relatedShown_;
    }
  }

  // Made once, at the first PDF result, and then kept: later documents reuse the view and articles
  // only hide it.
  if (result && pdf && !pdf_) makePdfView();
  // A PDF that has no view shows neither document, because showArticle also requires that there is
  // no PDF; the spacer then fills the card.
  const bool showPdf = result && pdf && pdf_;
  const bool showArticle = result && !pdf && !p.content().empty();
  // Whatever shows stays pinned to the top: without a document the rest of the card is empty.
  const bool showSpacer = !showPdf && !showArticle;
  if (pdf_) pdf_->setVisible(showPdf);
  // Runs at each refresh that shows the PDF, so changed selections reach the view even when the
  // document is the same.
  if (showPdf) readerPdf()->setContent(pdf_, p.pdfDocument(), p.pdfSelections());
  article_->setVisible(showArticle);
  if (showArticle) applyArticle();
  spacer_->setVisible(showSpacer);
  layout_->setStretchFactor(spacer_, showSpacer ? 1 : 0);
  update();
}

void ArticleReaderPanelView::applyTitle() {
  // At most two lines; the second ends in an ellipsis when the title goes on.
  const QFontMetricsF metrics(title_->font());
  // The label can still have no width before its first layout; at least 1 keeps the line breaking
  // defined. The resize that follows cuts the title again.
  const double width = std::max(1, title_->width());
  QTextLayout layout(fullTitle_, title_->font());
  layout.beginLayout();
  QString shown;
  int lines = 0;
  // Breaks the title as the label would, at the label's own width and font. An invalid line means
  // that the text is used up.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (++lines == 2) {
      // The second line is made from everything that remains, not just from what fits, so
      // elidedText() adds the ellipsis only if the rest is too wide. For a title of three lines
      // the result is line one as it stands, then lines two and three shortened to one width.
      const QString rest = fullTitle_.mid(line.textStart());
      shown += metrics.elidedText(rest.simplified(), Qt::ElideRight, width);
      break;
    }
    shown += fullTitle_.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  // A title that fits one line is used untouched. The tooltip carries the full title in either
  // case.
  title_->setText(lines <= 1 ? fullTitle_ : shown);
  title_->setToolTip(fullTitle_);
}

void ArticleReaderPanelView::applyArticle() {
  const HighlightedText& highlighted = presentation_.highlighted();
  // Refreshes also come for changes that leave the text alone. Skipping them keeps the reader's
  // scroll position and selection, which a new document would lose.
  if (shownArticle_ && *shownArticle_ == highlighted) return;
  shownArticle_ = highlighted;
  // Built apart from the editor and handed over whole: laid out once, not after every run.
  auto* document = new QTextDocument(article_);
  // The text is read-only, so recording the insertions for undo would only cost memory.
  document->setUndoRedoEnabled(false);
  document->setDocumentMargin(0);
  document->setDefaultFont(article_->font());
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  QTextBlockFormat block;
  // Adds 4 pixels between lines. It is set on the first block before any text, and the blocks that
  // line breaks in the runs create take the format over.
  block.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
  cursor.setBlockFormat(block);
  // Passed explicitly for unmarked runs: without a format insertText() continues with the one
  // before the cursor, and a highlight would spread into the text after it.
  const QTextCharFormat plain;
  for (const HighlightedRun& run : highlighted.runs) {
    if (run.highlight) {
      QTextCharFormat marked;
      marked.setBackground(highlightColor(*run.highlight));
      cursor.insertText(fromUtf8(run.text), marked);
    } else {
      cursor.insertText(fromUtf8(run.text), plain);
    }
  }
  cursor.endEditBlock();
  // The editor deletes a document of its own when it is replaced, never one of ours.
  QTextDocument* previous = article_->document();
  // Must be asked before setDocument(), which may delete the old document. The first one belongs
  // to the editor's internals and gives false; later ones were created above with article_ as
  // parent and give true.
  const bool ours = previous && previous->parent() == article_;
  article_->setDocument(document);
  // Only after the editor has let go of it, since it uses the old document until the replacement.
  if (ours) delete previous;
  // A new article opens at its top.
  article_->moveCursor(QTextCursor::Start);
}

void ArticleReaderPanelView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The cut of the title depends on the label's width, so it is made again from fullTitle_, not
  // from the shortened text on show.
  applyTitle();
}

void ArticleReaderPanelView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Moves the outline half a pixel inwards, so a pen one pixel wide covers whole pixels and stays
  // inside the widget: at a width of 440 it runs from 0.5 to 439.5.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(card, kCornerRadius, kCornerRadius);
  QLinearGradient gradient(card.topLeft(), card.bottomLeft());
  gradient.setColorAt(0, IslandPalette::bodyTop());
  gradient.setColorAt(1, IslandPalette::bodyBottom());
  // Fills just the rounded shape; the corners outside it stay transparent and show what is behind
  // the panel.
  p.fillPath(path, gradient);
  p.setPen(QPen(white(0.08), 1));
  p.drawPath(path);
}

}  // namespace kestro
