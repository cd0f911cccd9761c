#include "app/documents/document_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "core/documents/zip_test_support.h"
#include "core/fs/atomic_file.h"
#include "platform/pdf_reader.h"
#include "platform/sim/sim_doc_converter.h"

namespace kestro {
namespace {

// The bytes of a PDF written to disk (none when it is missing), for the PDF reader.
std::string pdfBytes(const std::string& path) { return fs::readFile(path).value_or(std::string()); }

namespace fsys = std::filesystem;
using testing::runTask;
using platform::ConversionFailure;

class DocumentWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureCoreApplication();
    scratch_ = home_.path() / "scratch";
    fsys::create_directories(scratch_);
    writer_.emplace(converter_, scratch_.string());
  }
  std::string path(const std::string& name) const { return (home_.path() / name).string(); }
  std::optional<std::string> write(DocumentFormat format, std::string content, const std::string& name,
                                   std::optional<std::string> title = std::nullopt) {
    return runTask(writer_->write(format, std::move(content), path(name), std::move(title)));
  }

  testing::TempHome home_;
  fsys::path scratch_;
  platform::SimDocConverter converter_;
  std::optional<SystemDocumentWriter> writer_;
};

TEST_F(DocumentWriterTest, HtmlPagesFromMarkdownFragmentsAndWholePages) {
  const std::string titled = SystemDocumentWriter::htmlWrap("Text", std::string("Report"));
  EXPECT_NE(titled.find("<title>Report</title>"), std::string::npos);
  EXPECT_NE(titled.find("<body>\n<h1>Report</h1>\n<p>Text</p>\n</body>"), std::string::npos);
  const std::string own = SystemDocumentWriter::htmlWrap("# Report\n\nText", std::string("Report"));
  EXPECT_EQ(own.find("<h1>Report</h1>"), own.rfind("<h1>Report</h1>"));
  EXPECT_EQ(SystemDocumentWriter::htmlWrap("  <div class=\"a\">x</div>\n", std::string("R&D <2>")),
            "<!doctype html>\n<html>\n<head><meta charset=\"utf-8\"><title>R&amp;D &lt;2></title></head>\n<body>\n"
            "<div class=\"a\">x</div>\n</body>\n</html>\n");
  EXPECT_EQ(SystemDocumentWriter::htmlWrap("x<!DOCTYPE html>y", std::nullopt), "x<!DOCTYPE html>y");
  EXPECT_NE(SystemDocumentWriter::htmlWrap("<p>hi</p>", std::nullopt).find("<p>&lt;p&gt;hi&lt;/p&gt;</p>"),
            std::string::npos);

  EXPECT_EQ(write(DocumentFormat::html, "Text", "page.html", "Report"), std::nullopt);
  EXPECT_EQ(fs::readFile(path("page.html")), titled);
  const std::string bytes = "a,b\n\xff\x00 raw";
  EXPECT_EQ(write(DocumentFormat::csv, bytes, "raw.csv"), std::nullopt);
  EXPECT_EQ(fs::readFile(path("raw.csv")), bytes);
}

TEST_F(DocumentWriterTest, ConvertedFormatsGoThroughTheConverterAndLeaveNoPageBehind) {
  EXPECT_EQ(write(DocumentFormat::docx, "# Plan\n\nGo.", "plan.docx", "Ignored"), std::nullopt);
  ASSERT_EQ(converter_.requests().size(), 1u);
  const auto& request = converter_.requests()[0];
  EXPECT_EQ(request.destination, path("plan.docx"));
  EXPECT_EQ(request.format, platform::ConvertedFormat::docx);
  EXPECT_TRUE(fsys::path(request.htmlPath).filename().string().starts_with("kestro-doc-"));
  EXPECT_TRUE(request.htmlPath.ends_with(".html"));
  // The page is written without the title, so a Markdown page is titled "Document".
  EXPECT_NE(request.html.find("<title>Document</title>"), std::string::npos);
  EXPECT_NE(request.html.find("<h1>Plan</h1>"), std::string::npos);

  struct Case {
    DocumentFormat format;
    ConversionFailure failure;
    std::string message;
  };
  const Case cases[] = {
      {DocumentFormat::doc, {ConversionFailure::Kind::notStarted, "LibreOffice", "No such file or directory"},
       "LibreOffice failed: No such file or directory"},
      {DocumentFormat::rtf, {ConversionFailure::Kind::failed, "pandoc", "unknown writer"},
       "pandoc couldn't make a rtf: unknown writer"},
      {DocumentFormat::doc, {ConversionFailure::Kind::timedOut, "LibreOffice", ""},
       "LibreOffice couldn't make a doc: it was still working after 60 seconds"},
      {DocumentFormat::docx, {ConversionFailure::Kind::exists, "pandoc", ""},
       "create_document won't overwrite an existing file: " + path("x.docx") + "."},
  };
  for (const Case& c : cases) {
    converter_.failNextConversion(c.failure);
    EXPECT_EQ(write(c.format, "x", "x." + std::string(rawValue(c.format))), c.message);
  }
  // Whatever happened, the page handed over is gone.
  EXPECT_TRUE(fsys::is_empty(scratch_));
}

TEST_F(DocumentWriterTest, PdfPagesOnUsLetter) {
  auto pdf = platform::makeSystemPdfReader();
  EXPECT_EQ(write(DocumentFormat::pdf, "", "empty.pdf"), std::nullopt);
  EXPECT_EQ(pdf->pageCount(pdfBytes(path("empty.pdf"))), 1);
  EXPECT_FALSE(pdf->isTextPdf(pdfBytes(path("empty.pdf"))));

  std::string longReport = "# Annual report\n\n";
  for (int i = 1; i <= 160; ++i)
    longReport += "Paragraph " + std::to_string(i) + " tells how the **year** went, in plain words that fill a line or two "
                  "of the page so that the report runs over many pages.\n\n";
  EXPECT_EQ(write(DocumentFormat::pdf, longReport, "report.pdf", "Ignored"), std::nullopt);
  const std::optional<int> pages = pdf->pageCount(pdfBytes(path("report.pdf")));
  ASSERT_TRUE(pages);
  EXPECT_GE(*pages, 10);
  const auto texts = pdf->pageTexts(pdfBytes(path("report.pdf")));
  std::string all;
  for (const std::string& page : *texts) all += page + "\n";
  EXPECT_NE(all.find("Annual report"), std::string::npos);
  EXPECT_EQ(all.find("Ignored"), std::string::npos);  // content that opens with a heading gets no title line
  EXPECT_NE(all.find("Paragraph 160 tells how the year went"), std::string::npos);

  EXPECT_EQ(write(DocumentFormat::pdf, "Body", "titled.pdf", "Quarterly"), std::nullopt);
  EXPECT_EQ(pdf->pageTexts(pdfBytes(path("titled.pdf")))->front().find("Quarterly"), 0u);
}

TEST_F(DocumentWriterTest, AFailedWriteLeavesNothingThatBlocksARetry) {
  // Its folder cannot be made (a file stands in its place): the PDF fails as a whole, leaves no
  // partial file, and the retry once the way is clear writes it.
  std::ofstream(path("reports")) << "in the way";
  const std::string target = path("reports") + "/out.pdf";
  EXPECT_EQ(runTask(writer_->write(DocumentFormat::pdf, "Body", target, std::nullopt)),
            "Couldn't create a PDF at " + target + ".");
  fsys::remove(path("reports"));
  EXPECT_EQ(runTask(writer_->write(DocumentFormat::pdf, "Body", target, std::nullopt)), std::nullopt);
  EXPECT_EQ(platform::makeSystemPdfReader()->pageCount(pdfBytes(target)), 1);
  // An existing file is never replaced.
  EXPECT_EQ(runTask(writer_->write(DocumentFormat::pdf, "Other", target, std::nullopt)),
            "create_document won't overwrite an existing file: " + target + ".");
  std::ofstream(path("mine.xlsx")) << "mine";
  EXPECT_EQ(write(DocumentFormat::xlsx, "a,b", "mine.xlsx"),
            "create_document won't overwrite an existing file: " + path("mine.xlsx") + ".");
  EXPECT_EQ(fs::readFile(path("mine.xlsx")), "mine");
  EXPECT_EQ(std::distance(fsys::directory_iterator(home_.path()), fsys::directory_iterator()), 3);  // no leftovers
}

TEST_F(DocumentWriterTest, DecksAndWorkbooksFromTheirBuilders) {
  const std::string prose = *write(DocumentFormat::pptx, "A talk about the year.", "talk.pptx");
  EXPECT_EQ(prose,
            "Couldn't build the .pptx \u2014 deck outline is not valid JSON. For pptx, 'content' must be the deck-outline "
            "JSON (a slides array, or {\"slides\":[\u2026]}), not prose.");
  EXPECT_EQ(write(DocumentFormat::pptx, "{\"slides\":[]}", "empty.pptx"),
            "Couldn't build the .pptx \u2014 deck outline has no slides. For pptx, 'content' must be the deck-outline "
            "JSON (a slides array, or {\"slides\":[\u2026]}), not prose.");
  EXPECT_EQ(write(DocumentFormat::xlsx, "{\"sheets\":[1]}", "empty.xlsx"),
            "Couldn't build the .xlsx \u2014 'sheets' had no usable entries. For xlsx, 'content' must be CSV text or "
            "sheet JSON (a rows array, or {\"sheets\":[\u2026]}), or a complete openpyxl script.");
  EXPECT_FALSE(fsys::exists(path("talk.pptx")));

  EXPECT_EQ(write(DocumentFormat::pptx, R"([{"title":"a"},{"title":"b"},{"title":"c"}])", "deck.pptx"), std::nullopt);
  EXPECT_EQ(testing::storedZipEntries(fs::readFile(path("deck.pptx")).value_or("")).size(), 18u);
  EXPECT_EQ(write(DocumentFormat::xlsx, "a,b\n1,2", "book.xlsx"), std::nullopt);
  EXPECT_NE(testing::storedZipEntry(fs::readFile(path("book.xlsx")).value_or(""), "xl/worksheets/sheet1.xml").find("<v>2</v>"),
            std::string::npos);
}

}  // namespace
}  // namespace kestro
