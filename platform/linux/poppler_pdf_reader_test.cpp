// poppler-cpp over PDFs the test writes with Qt: pages and their text, a scanned page without a
// text layer, and a file that is no PDF.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <fstream>

#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "platform/pdf_reader.h"

namespace kestro::platform {
namespace {

// Writes small PDFs with Qt into a temporary folder and checks what the reader answers for each.
// The helper puts one string on each page, either drawn as text or, with asImage, as a picture of
// that text, so it yields files with and without a text layer. The file is complete only once the
// helper returns, because the painter's destructor ends the drawing.
void writePdf(const std::string& path, const std::vector<QString>& pages, bool asImage = false) {
  QPdfWriter writer(QString::fromStdString(path));
  writer.setResolution(72);
  QPainter painter(&writer);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // The writer starts with a page already open, so only the second and later strings ask for
    // one: three strings give three pages, not four.
    if (i > 0) writer.newPage();
    if (asImage) {
      QImage scan(300, 100, QImage::Format_RGB32);
      scan.fill(Qt::white);
      QPainter ink(&scan);
      ink.drawText(10, 50, pages[i]);
      painter.drawImage(QPointF(50, 50), scan);
    } else {
      painter.setFont(QFont("DejaVu Sans", 12));
      painter.drawText(QPointF(72, 100), pages[i]);
    }
  }
}

TEST(PopplerPdfReader, PagesTextAndScans) {
  testing::ensureCoreApplication();
  testing::TempHome home;
  const std::string text = (home.path() / "report.pdf").string();
  const std::string scan = (home.path() / "scan.pdf").string();
  const std::string junk = (home.path() / "junk.pdf").string();
  writePdf(text, {"First page caf\u00e9", "Second page", "Third"});
  writePdf(scan, {"Scanned words"}, true);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is used below.
  std::ofstream(junk) << "%PDF-1.4 this is not really a PDF";

  auto reader = makePopplerPdfReader();
  EXPECT_EQ(reader->pageCount(text), 3);
  const auto pages = reader->pageTexts(text);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 3u);
  EXPECT_NE((*pages)[0].find("First page caf\u00e9"), std::string::npos) << (*pages)[0];
  EXPECT_NE((*pages)[1].find("Second page"), std::string::npos);
  EXPECT_EQ(reader->pageTexts(text, 2)->size(), 2u);
  EXPECT_TRUE(reader->isTextPdf(text));

  EXPECT_EQ(reader->pageCount(scan), 1);
  EXPECT_FALSE(reader->isTextPdf(scan));
  EXPECT_EQ(reader->pageCount(junk), std::nullopt);
  EXPECT_EQ(reader->pageTexts((home.path() / "none.pdf").string()), std::nullopt);
  EXPECT_FALSE(reader->isTextPdf(junk));
}

}  // namespace
}  // namespace kestro::platform
