/*
 * Draws small PDFs in memory: each public function hands a drawing callback to one shared writer,
 * which sets up the page, runs the callback and returns the finished bytes.
 */
#include "app/testing/test_pdf.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextOption>

#include <functional>

#include "app/testing/event_loop.h"

namespace kestro::testing {

namespace {

QByteArray write(const std::function<void(QPdfWriter&, QPainter&)>& draw) {
  ensureCoreApplication();  // fonts need the application
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The writer and painter live in an inner block because the PDF is only completed when they are
  // destroyed; returning the bytes from inside it would give a truncated document.
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A5));
    // At 72 dots per inch one drawing unit is one point, so the 36 used by textPdf is a half-inch
    // inset.
    writer.setResolution(72);
    writer.setCreator("Kestro tests");
    QPainter painter(&writer);
    draw(writer, painter);
  }
  return bytes;
}

}  // namespace

QByteArray textPdf(const QStringList& pages) {
  return write([&](QPdfWriter& writer, QPainter& painter) {
    QFont font = painter.font();
    font.setPointSizeF(12);
    painter.setFont(font);
    for (qsizetype i = 0; i < pages.size(); ++i) {
      // The first page is already open when painting starts, so an empty list still gives one
      // blank page.
      if (i > 0) writer.newPage();
      const QRectF area(36, 36, writer.width() - 72, writer.height() - 72);
      painter.drawText(area, pages[i], QTextOption(Qt::AlignLeft | Qt::AlignTop));
    }
  });
}

QByteArray picturePdf() {
  return write([](QPdfWriter&, QPainter& painter) {
    painter.fillRect(QRectF(40, 40, 200, 120), QColor(40, 90, 200));
    painter.fillRect(QRectF(60, 200, 120, 80), QColor(200, 60, 40));
  });
}

}  // namespace kestro::testing
