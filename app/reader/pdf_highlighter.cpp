/*
 * Turns an analysis and its query into coloured searches and has the PDF reader find them in the
 * document. Exact phrases are drawn in blue, the others in orange, both translucent so the text
 * stays readable.
 */
#include "app/reader/pdf_highlighter.h"

#include "app/reader/reader_pdf.h"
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
  ReaderPdf* pdf = readerPdf();
  // Without a PDF reader the result is empty, which a caller cannot tell from a document without
  // matches.
  if (!pdf) return {};
  std::vector<ReaderPdf::Search> searches;
  for (const PdfHighlightSearches::Search& text : PdfHighlightSearches::searches(analysis, query))
    searches.push_back({QString::fromStdString(text.text), text.exact ? exactColor() : relatedColor()});
  return pdf->find(document, searches);
}

}  // namespace kestro::PdfHighlighter
