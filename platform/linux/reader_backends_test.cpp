// The smart reader's Linux backends against the real things: poppler reading PDFs that Qt's PDF
// writer makes here, and /proc naming the PDFs that child processes of this test hold open or
// were started with.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/testing/event_loop.h"
#include "app/testing/test_pdf.h"
#include "core/text/text.h"
#include "platform/open_documents.h"
#include "platform/pdf_reader.h"

namespace kestro::platform {
namespace {

TEST(PopplerPdfReader, ReadsPagesAndTellsScansApart) {
  const QByteArray written = testing::textPdf({"Solar panels convert sunlight into electricity.", "Wind turbines spin."});
  const std::string pdf(written.constData(), static_cast<std::size_t>(written.size()));
  const QByteArray picture = testing::picturePdf();
  const std::string scan(picture.constData(), static_cast<std::size_t>(picture.size()));
  auto reader = makeSystemPdfReader();

  EXPECT_EQ(reader->pageCount(pdf), 2);
  const auto first = reader->pageText(pdf, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(text::collapseWhitespace(*first), "Solar panels convert sunlight into electricity.");
  EXPECT_TRUE(text::contains(*reader->pageText(pdf, 1), "Wind turbines spin."));
  EXPECT_EQ(reader->pageText(pdf, 2), std::nullopt);
  EXPECT_TRUE(reader->isTextPdf(pdf));
  // Every page from one opening, or the first ones only.
  const auto pages = reader->pageTexts(pdf);
  ASSERT_TRUE(pages);
  EXPECT_EQ(*pages, (std::vector<std::string>{*first, *reader->pageText(pdf, 1)}));
  EXPECT_EQ(reader->pageTexts(pdf, 1), std::vector<std::string>{*first});

  EXPECT_EQ(reader->pageCount(scan), 1);
  EXPECT_FALSE(reader->isTextPdf(scan));

  for (const std::string& notPdf : {std::string("<html><body>Not a PDF</body></html>"), std::string()}) {
    EXPECT_EQ(reader->pageCount(notPdf), std::nullopt);
    EXPECT_EQ(reader->pageText(notPdf, 0), std::nullopt);
    EXPECT_FALSE(reader->isTextPdf(notPdf));
    EXPECT_EQ(reader->pageTexts(notPdf), std::nullopt);
  }
}

struct Child {
  QProcess process;
  explicit Child(const QString& workingFolder, const QStringList& arguments) {
    process.setWorkingDirectory(workingFolder);
    process.start("/bin/sh", arguments);
  }
  ~Child() {
    process.kill();
    process.waitForFinished(5000);
  }
};

TEST(ProcOpenDocuments, NamesThePdfsAProcessHoldsOrWasStartedWith) {
  testing::ensureCoreApplication();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const char* name : {"held.pdf", "started.PDF", "with space.pdf", "notes.txt"}) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
  }
  const std::string base = QDir(folder.path()).canonicalPath().toStdString();
  auto documents = makeSystemOpenDocuments();

  // Holds held.pdf open on descriptor 3 (and is named with it: one entry all the same).
  Child holder(folder.path(), {"-c", "exec 3<\"$0\"; echo ready; sleep 60; :", "held.pdf"});
  ASSERT_TRUE(holder.process.waitForReadyRead(10000));
  EXPECT_EQ(documents->pdfFiles(holder.process.processId()), std::vector<std::string>{base + "/held.pdf"});

  // Started with PDFs: a relative path, a file address, one that does not exist, a text file.
  const QString address = "file://" + QString::fromStdString(base) + "/with%20space.pdf";
  Child starter(folder.path(), {"-c", "echo ready; sleep 60; :", "sh", "started.PDF", address, "gone.pdf", "notes.txt"});
  ASSERT_TRUE(starter.process.waitForReadyRead(10000));
  EXPECT_EQ(documents->pdfFiles(starter.process.processId()),
            (std::vector<std::string>{base + "/started.PDF", base + "/with space.pdf"}));

  EXPECT_TRUE(documents->pdfFiles(0).empty());
  EXPECT_TRUE(documents->pdfFiles(999'999'999).empty());
}

}  // namespace
}  // namespace kestro::platform
