#pragma once
// The reader panel's PDF: the pages in one continuous column scaled to the view's width on a
// clear background, with the marked passages painted over them in their colours. Once marks are
// set, the next turn of the event loop scrolls the first one into view; without marks nothing
// moves. The same document object set again is kept (no reload). It lives in the reader's PDF
// module with Qt PDF (reader_pdf.h).

#include <QPdfView>

#include <memory>
#include <optional>
#include <vector>

#include "app/reader/pdf_selection.h"

namespace kestro {

class ReaderPdfView final : public QPdfView {
  Q_OBJECT

 public:
  static constexpr int kPageSpacing = 8;
  // The view is clipped to a rounded rectangle of this radius.
  static constexpr double kCornerRadius = 12;

  explicit ReaderPdfView(QWidget* parent = nullptr);

  // Keeps the document alive while shown.
  void setContent(std::shared_ptr<QPdfDocument> document, std::vector<PdfSelection> selections);
  const std::vector<PdfSelection>& selections() const { return selections_; }

  // Where a page stands in the view's scrolled content (device-independent pixels), as the view
  // lays pages out: each as wide as the viewport, one below the other.
  std::optional<QRectF> pageRect(int page) const;
  // A PDF-point position on a page, in viewport coordinates (scrolling applied).
  std::optional<QPointF> viewportPoint(int page, QPointF pdfPoint) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void scrollToFirstSelection();

  std::shared_ptr<QPdfDocument> document_;
  std::vector<PdfSelection> selections_;
};

}  // namespace kestro
