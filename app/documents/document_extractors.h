#pragma once
// The Python programs that print a document's text for the reader, each saved as
// read_document.py and run in the sandbox. Each reads the path from KESTRO_DOC_IN (a workbook's
// tab from KESTRO_DOC_SHEET), prints its result once, stripped, and nothing else (library warnings
// are silenced: the output is merged with the error stream).

#include <string_view>

namespace kestro::DocumentExtractors {

// python-docx: the body in document order; headings as "#" lines, list paragraphs as "- ",
// tables as pipe tables.
extern const std::string_view word;
// openpyxl: every tab (or the named one) as a pipe table, formulas with their cached values,
// at most 200 rows per tab.
extern const std::string_view workbook;
// The standard library (zipfile, ElementTree): each slide's top-level text frames and tables,
// then its speaker notes.
extern const std::string_view slides;
// pypdf: the text of each of the first 40 pages (no table rows).
extern const std::string_view pdf;

}  // namespace kestro::DocumentExtractors
