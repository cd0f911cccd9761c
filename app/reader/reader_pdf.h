#pragma once
// What the reader does with PDFs through Qt PDF: open them, read and search their text, and show
// them in the panel. Qt PDF and its PDF engine live in the reader's PDF module
// (libkestro_reader_pdf.so, platform/backend_module.h), loaded the first time a PDF is opened or
// shown: the program starts without them. Main thread (the documents are the panel's).

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "app/reader/pdf_selection.h"

class QPdfDocument;
class QWidget;

namespace kestro {

class ReaderPdf {
 public:
  virtual ~ReaderPdf() = default;
  // The bytes opened as a PDF with at least one page (the document keeps them); null otherwise.
  virtual std::shared_ptr<QPdfDocument> open(const std::string& bytes) = 0;
  // The text of every page in order, pages joined by a line break.
  virtual std::string text(QPdfDocument& document) = 0;
  // Every place each search finds (case-insensitive), in the searches' order, page by page; each
  // painted in its search's colour.
  struct Search {
    QString text;
    QColor color;
  };
  virtual std::vector<PdfSelection> find(QPdfDocument& document, const std::vector<Search>& searches) = 0;
  // The panel's view of a PDF (a ReaderPdfView), and what it shows.
  virtual QWidget* makeView(QWidget* parent) = 0;
  virtual void setContent(QWidget* view, std::shared_ptr<QPdfDocument> document,
                          std::vector<PdfSelection> selections) = 0;
};

// The module's, loaded on the first call; null when it cannot be loaded (the reason goes to
// standard error).
ReaderPdf* readerPdf();

// The reader's thin scroll indicators without arrows, on the article and the PDF alike.
const QString& readerScrollBarStyle();

}  // namespace kestro
