// The reader's PDF module (reader_pdf.h): Qt PDF, loaded the first time a PDF is opened or shown.

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfSearchModel>

#include "app/reader/reader_pdf.h"
#include "app/reader/reader_pdf_view.h"

namespace kestro {

namespace {

class QtReaderPdf final : public ReaderPdf {
 public:
  std::shared_ptr<QPdfDocument> open(const std::string& bytes) override {
    auto document = std::make_shared<QPdfDocument>();
    // The buffer lives as long as the document.
    auto* buffer = new QBuffer(document.get());
    // This QByteArray constructor copies the bytes, so the caller's string may go away once open()
    // returns.
    buffer->setData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    buffer->open(QIODevice::ReadOnly);
    // A QBuffer is random-access, so load() finishes before it returns and the status can be
    // judged on the next line. Damaged data or a file that needs a password does not reach Ready
    // and gives null.
    document->load(buffer);
    if (document->status() != QPdfDocument::Status::Ready || document->pageCount() <= 0) return nullptr;
    return document;
  }

  std::string text(QPdfDocument& document) override {
    QString all;
    for (int page = 0; page < document.pageCount(); ++page) {
      // The break goes between pages, also around an empty one: "a", "" and "b" give "a\n\nb".
      if (page > 0) all += u'\n';
      all += document.getAllText(page).text();
    }
    return all.toStdString();
  }

  std::vector<PdfSelection> find(QPdfDocument& document, const std::vector<Search>& searches) override {
    std::vector<PdfSelection> found;
    const int pages = document.pageCount();
    if (pages <= 0) return found;
    QPdfSearchModel search;
    search.setDocument(&document);
    for (const Search& text : searches) {
      // A new search string drops the model's earlier results, so one model serves all searches.
      // resultsOnPage() searches a page not yet searched before it answers, so there is no wait
      // for the model's own timer.
      search.setSearchString(text.text);
      for (int page = 0; page < pages; ++page) {
        for (const QPdfLink& hit : search.resultsOnPage(page)) {
          PdfSelection selection{page, {}, text.color};
          // A hit that runs over a line end has several rectangles; they stay together as the
          // outlines of one selection.
          for (const QRectF& rect : hit.rectangles()) selection.bounds.append(QPolygonF(rect));
          found.push_back(std::move(selection));
        }
      }
    }
    return found;
  }

  QWidget* makeView(QWidget* parent) override { return new ReaderPdfView(parent); }

  void setContent(QWidget* view, std::shared_ptr<QPdfDocument> document, std::vector<PdfSelection> selections) override {
    // A null view or one of another class is left alone.
    if (auto* pdf = qobject_cast<ReaderPdfView*>(view)) pdf->setContent(std::move(document), std::move(selections));
  }
};

}  // namespace

}  // namespace kestro

// The module's entry (reader_pdf.cpp): one for the whole program, owned by the caller.
extern "C" __attribute__((visibility("default"))) kestro::ReaderPdf* kestro_make_reader_pdf() {
  return new kestro::QtReaderPdf();
}
