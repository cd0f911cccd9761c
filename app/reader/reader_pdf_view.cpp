/*
 * Shows a PDF as one column of pages and paints the marked passages over them. QPdfView draws and
 * scrolls the pages, while pageRect() repeats its layout arithmetic to learn where a page stands.
 * setContent() stores the document and the marks; paintEvent() then maps the outlines through
 * viewportPoint(), and scrollToFirstSelection() works from pageRect() directly. If the arithmetic
 * and QPdfView's layout drift apart, marks land beside their text.
 */
#include "app/reader/reader_pdf_view.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QScreen>
#include <QScrollBar>
#include <QPointer>
#include <QTimer>

namespace kestro {

namespace {

// Qt PDF sizes a page at the screen's logical resolution before fitting it to the width.
double screenResolution() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // A PDF point is 1/72 inch: 96 dots per inch give a factor of 1.333, and having no screen gives
  // 1.
  return (screen ? screen->logicalDotsPerInch() : 72.0) / 72.0;
}

}  // namespace

ReaderPdfView::ReaderPdfView(QWidget* parent) : QPdfView(parent) {
  setPageMode(PageMode::MultiPage);
  setZoomMode(ZoomMode::FitToWidth);
  setPageSpacing(kPageSpacing);
  setDocumentMargins(QMargins());
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette clear = palette();
  // QPdfView fills the area around the pages with the Dark role, so clearing Base and Window alone
  // would leave a dark backdrop.
  clear.setColor(QPalette::Dark, Qt::transparent);
  clear.setColor(QPalette::Base, Qt::transparent);
  clear.setColor(QPalette::Window, Qt::transparent);
  setPalette(clear);
  viewport()->setPalette(clear);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
}

void ReaderPdfView::setContent(std::shared_ptr<QPdfDocument> document, std::vector<PdfSelection> selections) {
  if (document.get() != this->document()) {
    // The view moves to the new document before document_ is replaced, because that assignment may
    // destroy the old document.
    setDocument(document.get());
    document_ = std::move(document);
  }
  selections_ = std::move(selections);
  viewport()->update();
  if (!selections_.empty()) {
    QPointer<ReaderPdfView> self(this);
    // The scroll bar clamps a value to its current range, so scrolling before the new pages are
    // laid out could stop short.
    QTimer::singleShot(0, this, [self] {
      if (self) self->scrollToFirstSelection();
    });
  }
}

std::optional<QRectF> ReaderPdfView::pageRect(int page) const {
  const QPdfDocument* doc = document();
  if (!doc || page < 0 || page >= doc->pageCount()) return std::nullopt;
  // The layout of QPdfView's own MultiPage + FitToWidth mode with zero margins.
  const double resolution = screenResolution();
  const int available = viewport()->width();
  double y = 0;
  QRectF rect;
  // Page heights may differ, so the walk starts at page 0 and adds them up. With a factor of 1 and
  // a viewport 400 wide, a page of 600 x 800 points becomes 400 x 533, and the page after it
  // starts at 533 + 8 = 541.
  for (int p = 0; p <= page; ++p) {
    // The size is rounded to whole pixels here and again after scaling, as QPdfView does; skipping
    // either would let an error grow from page to page.
    QSize size = QSizeF(doc->pagePointSize(p) * resolution).toSize();
    if (size.width() <= 0) return std::nullopt;
    size *= double(available) / double(size.width());
    rect = QRectF(QPointF((available - size.width()) / 2, y), QSizeF(size));
    y += size.height() + pageSpacing();
  }
  return rect;
}

std::optional<QPointF> ReaderPdfView::viewportPoint(int page, QPointF pdfPoint) const {
  const std::optional<QRectF> rect = pageRect(page);
  const QPdfDocument* doc = document();
  if (!rect || !doc) return std::nullopt;
  const QSizeF points = doc->pagePointSize(page);
  if (points.width() <= 0 || points.height() <= 0) return std::nullopt;
  // Page positions run down from the page's top. For 600 x 800 points shown as 400 x 533 at y 541,
  // the point (300, 400) lands at (200, 807.5), and at y 307.5 once scrolled by 500.
  const double sx = rect->width() / points.width();
  const double sy = rect->height() / points.height();
  return QPointF(rect->x() + pdfPoint.x() * sx - horizontalScrollBar()->value(),
                 rect->y() + pdfPoint.y() * sy - verticalScrollBar()->value());
}

void ReaderPdfView::resizeEvent(QResizeEvent* event) {
  QPdfView::resizeEvent(event);
  QPainterPath path;
  path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size())), kCornerRadius, kCornerRadius);
  // A mask has fixed coordinates and does not follow the widget, so it is rebuilt at each new
  // size.
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void ReaderPdfView::paintEvent(QPaintEvent* event) {
  // The pages are painted first; marks drawn earlier would be covered by them.
  QPdfView::paintEvent(event);
  if (selections_.empty()) return;
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (const PdfSelection& selection : selections_) {
    painter.setBrush(selection.color);
    for (const QPolygonF& outline : selection.bounds) {
      QPolygonF mapped;
      for (const QPointF& p : outline)
        if (const auto q = viewportPoint(selection.page, p)) mapped << *q;
      // An outline with a corner that could not be mapped is left out whole, not drawn misshapen.
      if (mapped.size() == outline.size()) painter.drawPolygon(mapped);
    }
  }
}

void ReaderPdfView::scrollToFirstSelection() {
  if (selections_.empty() || selections_.front().bounds.isEmpty()) return;
  const PdfSelection& first = selections_.front();
  const std::optional<QRectF> rect = pageRect(first.page);
  const QPdfDocument* doc = document();
  if (!rect || !doc) return;
  const double scale = rect->height() / doc->pagePointSize(first.page).height();
  const double top = rect->y() + first.bounds.front().boundingRect().top() * scale;
  // Leaves 24 pixels above the mark: a top of 300 scrolls to 276, and a top of 10 stays at 0.
  verticalScrollBar()->setValue(static_cast<int>(std::max(0.0, top - 24)));
}

}  // namespace kestro
