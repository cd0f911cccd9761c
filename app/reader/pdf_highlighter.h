#pragma once
// The passages of a PDF that answer a query, as the reader panel marks them: every place Qt
// PDF's case-insensitive search finds each text of the analysis (exact matches and the query in
// blue, related concepts in orange; see core/reader/pdf_highlight_searches.h for which texts),
// in search order. Main thread (the document is the panel's).

#include <QColor>

#include <string_view>
#include <vector>

#include "app/reader/pdf_selection.h"
#include "core/reader/reader_records.h"

class QPdfDocument;

namespace kestro::PdfHighlighter {

QColor exactColor();    // 37, 99, 235 at 0.38
QColor relatedColor();  // 234, 88, 12 at 0.34

std::vector<PdfSelection> selections(QPdfDocument& document, const ReaderAnalysis& analysis, std::string_view query);

}  // namespace kestro::PdfHighlighter
