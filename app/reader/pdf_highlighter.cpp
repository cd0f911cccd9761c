#include "app/reader/pdf_highlighter.h"

#include <QPdfDocument>
#include <QPdfSearchModel>

#include "core/reader/pdf_highlight_searches.h"

namespace kestro::PdfHighlighter {

namespace {

QColor withAlpha(int r, int g, int b, double alpha) {
  QColor color(r, g, b);
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

}  // namespace

QColor exactColor() {
  static const QColor color = withAlpha(37, 99, 235, 0.38);
  return color;
}

QColor relatedColor() {
  static const QColor color = withAlpha(234, 88, 12, 0.34);
  return color;
}

std::vector<PdfSelection> selections(QPdfDocument& document, const ReaderAnalysis& analysis, std::string_view query) {
  std::vector<PdfSelection> found;
  const int pages = document.pageCount();
  if (pages <= 0) return found;
  QPdfSearchModel search;
  search.setDocument(&document);
  for (const PdfHighlightSearches::Search& text : PdfHighlightSearches::searches(analysis, query)) {
    search.setSearchString(QString::fromStdString(text.text));
    const QColor color = text.exact ? exactColor() : relatedColor();
    for (int page = 0; page < pages; ++page) {
      for (const QPdfLink& hit : search.resultsOnPage(page)) {
        PdfSelection selection{page, {}, color};
        for (const QRectF& rect : hit.rectangles()) selection.bounds.append(QPolygonF(rect));
        found.push_back(std::move(selection));
      }
    }
  }
  return found;
}

}  // namespace kestro::PdfHighlighter
