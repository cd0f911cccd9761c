/*
 * Exercises the writer on real files in a temporary home, with a sim converter for rtf, doc and
 * docx and the system's PDF reader to read finished PDFs back. Messages and wrapped pages are
 * compared word for word. What depends on the machine's fonts, such as page counts and missing
 * characters, is checked by bounds or against fontconfig. The scratch folder is kept apart from
 * the destinations so that a page left behind would show.
 */
#include "app/documents/document_writer.h"

#include <gtest/gtest.h>

#include <QProcess>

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
  // The Qt application object has to exist before tasks are run and fonts are used.
  void SetUp() override {
    testing::ensureCoreApplication();
    scratch_ = home_.path() / "scratch";
    fsys::create_directories(scratch_);
    writer_.emplace(converter_, scratch_.string());
  }
  std::string path(const std::string& name) const { return (home_.path() / name).string(); }
  // Runs a write to its end and returns the failure alone. A test that needs the note, or a path
  // outside the home's top level, calls writer_ itself.
  std::optional<std::string> write(DocumentFormat format, std::string content, const std::string& name,
                                   std::optional<std::string> title = std::nullopt) {
    return runTask(writer_->write(format, std::move(content), path(name), std::move(title))).failure;
  }

  testing::TempHome home_;
  fsys::path scratch_;
  platform::SimDocConverter converter_;
  std::optional<SystemDocumentWriter> writer_;
};

TEST_F(DocumentWriterTest, HtmlPagesFromMarkdownFragmentsAndWholePages) {
  const std::string titled = SystemDocumentWriter::htmlWrap("Text", std::string("Report"));
  EXPECT_NE(titled.find("<title>Report</title>"), std::string::npos);
  // The title appears twice in the page: in its head and as the first heading above the text.
  EXPECT_NE(titled.find("<body>\n<h1>Report</h1>\n<p>Text</p>\n</body>"), std::string::npos);
  const std::string own = SystemDocumentWriter::htmlWrap("# Report\n\nText", std::string("Report"));
  // The first and last matches are the same place, so the title was not added above the content's
  // own heading.
  EXPECT_EQ(own.find("<h1>Report</h1>"), own.rfind("<h1>Report</h1>"));
  // The spaces around the fragment are trimmed, and the title is escaped in the head but not added
  // as a heading to the body.
  EXPECT_EQ(SystemDocumentWriter::htmlWrap("  <div class=\"a\">x</div>\n", std::string("R&D <2>")),
            "<!doctype html>\n<html>\n<head><meta charset=\"utf-8\"><title>R&amp;D &lt;2></title></head>\n<body>\n"
            "<div class=\"a\">x</div>\n</body>\n</html>\n");
  // A doctype counts even when it isn't at the start, and the content then comes back unchanged.
  EXPECT_EQ(SystemDocumentWriter::htmlWrap("x<!DOCTYPE html>y", std::nullopt), "x<!DOCTYPE html>y");
  // A lone paragraph tag doesn't make a fragment, so the tags are shown as text.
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
  // The sim records the page's text along with its path, so the page can be examined here although
  // the file is already removed.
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
  // The format's raw name goes into the message as it is, hence "a rtf". Failure details come from
  // the sim, and a timeout has none to show.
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
    // The failure applies to the next conversion, so it is set again for each case. No x.docx
    // exists, so the refusal in the last case comes from the converter's answer alone.
    converter_.failNextConversion(c.failure);
    EXPECT_EQ(write(c.format, "x", "x." + std::string(rawValue(c.format))), c.message);
  }
  // Whatever happened, the page handed over is gone.
  EXPECT_TRUE(fsys::is_empty(scratch_));
}

TEST_F(DocumentWriterTest, PdfPagesOnUsLetter) {
  auto pdf = platform::makeSystemPdfReader();
  // Empty content is not an error: it gives one page with no text on it.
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
  // A lower bound, since the exact number depends on the system's fonts. Ten pages would mean 16
  // paragraphs to a page.
  EXPECT_GE(*pages, 10);
  const auto texts = pdf->pageTexts(pdfBytes(path("report.pdf")));
  std::string all;
  for (const std::string& page : *texts) all += page + "\n";
  EXPECT_NE(all.find("Annual report"), std::string::npos);
  EXPECT_EQ(all.find("Ignored"), std::string::npos);  // content that opens with a heading gets no title line
  // The last paragraph arriving shows that the final page was drawn, and the asterisks around
  // "year" are gone because they were read as Markdown.
  EXPECT_NE(all.find("Paragraph 160 tells how the year went"), std::string::npos);

  EXPECT_EQ(write(DocumentFormat::pdf, "Body", "titled.pdf", "Quarterly"), std::nullopt);
  // Position 0 means the title is the first text on the page, above the body.
  EXPECT_EQ(pdf->pageTexts(pdfBytes(path("titled.pdf")))->front().find("Quarterly"), 0u);
}

// Whether fontconfig knows a font that has the character (`fc-list :charset=…`); none when it
// cannot be asked.
std::optional<bool> fontconfigHas(char32_t c) {
  QProcess list;
  // fc-list takes the code in hexadecimal, so U+6F22 is asked as ":charset=6f22", and it prints a
  // family for each font that matches.
  list.start(QStringLiteral("fc-list"), {QStringLiteral(":charset=%1").arg(static_cast<uint>(c), 0, 16), QStringLiteral("family")});
  // A program that is missing, hangs for over 20 seconds or fails gives no answer, which the
  // caller must not take for "no font".
  if (!list.waitForFinished(20000) || list.exitStatus() != QProcess::NormalExit || list.exitCode() != 0) return std::nullopt;
  // Success with empty output is a real answer: no font has the character.
  return !list.readAllStandardOutput().trimmed().isEmpty();
}

// Text that no font here can draw is never dropped silently: a character is named in the note
// exactly when the system's font configuration has no font for it, and one not named reaches the
// PDF's text (read back by the PDF reader; the reader is left out for characters beyond the
// first plane, whose text it does not give back). Which characters that is depends on the fonts
// of the machine the test runs on.
TEST_F(DocumentWriterTest, APdfNamesTheCharactersNoFontCanDraw) {
  auto pdf = platform::makeSystemPdfReader();
  // Each character is paired with its code, since the note and the PDF's text are searched for the
  // UTF-8 form while fontconfig and the plane check need the number.
  const std::vector<std::pair<std::string, char32_t>> foreign = {
      {"漢", U'\u6F22'}, {"字", U'\u5B57'}, {"क", U'\u0915'}, {"ख", U'\u0916'},
      {"😀", U'\U0001F600'}, {"한", U'\uD55C'}, {"ঈ", U'\u0988'}, {"Ж", U'\u0416'}};
  // The first character also stands in the heading, so it is laid out in two different styles.
  std::string content = "# Mixed " + foreign[0].first + "\n\nPlain words";
  for (const auto& [c, code] : foreign) content += " " + c;
  content += " done.\n";
  // Called directly, as the fixture's write would drop the note.
  const DocumentWriteOutcome outcome =
      runTask(writer_->write(DocumentFormat::pdf, content, path("mixed.pdf"), std::nullopt));
  ASSERT_EQ(outcome.failure, std::nullopt);
  const auto texts = pdf->pageTexts(pdfBytes(path("mixed.pdf")));
  // Has to stop the test here, as front() below needs at least one page.
  ASSERT_TRUE(texts && !texts->empty());
  const std::string& shown = texts->front();
  EXPECT_NE(shown.find("Plain words"), std::string::npos) << shown;
  EXPECT_NE(shown.find("done."), std::string::npos) << shown;
  const std::string note = outcome.note.value_or("");
  for (const auto& [c, code] : foreign) {
    // Each character must be either named or readable in the page. The three checks together catch
    // one that is lost without a word as well as one named by mistake.
    const bool named = note.find(c) != std::string::npos;
    const bool inText = shown.find(c) != std::string::npos;
    // Left out where fontconfig gives no answer, while the checks against the PDF's text still
    // apply.
    if (const std::optional<bool> has = fontconfigHas(code)) EXPECT_EQ(named, !*has) << c << "\n" << note;
    if (named) EXPECT_FALSE(inText) << c << " is named, yet in the text:\n" << shown;
    else if (code <= 0xFFFF) EXPECT_TRUE(inText) << c << " is neither named nor in the text:\n" << shown << "\n" << note;
  }
  if (outcome.note) {
    EXPECT_TRUE(note.starts_with("The PDF is missing ")) << note;
    EXPECT_NE(note.find("write the document as .docx or .html"), std::string::npos) << note;
  }

  // Plain text needs no note; nor do spaces, joiners and variation selectors, which show as
  // nothing anyway.
  const DocumentWriteOutcome plain = runTask(
      writer_->write(DocumentFormat::pdf, "Plain \u2014 text\u200D\uFE0F\t\u00A0end", path("plain.pdf"), "T"));
  // Compares the whole outcome, so neither a failure nor a note may be set.
  EXPECT_EQ(plain, DocumentWriteOutcome{});
}

TEST(PdfUndrawableNote, NamesEachCharacterWithItsCodeAndCountsTheRest) {
  EXPECT_EQ(SystemDocumentWriter::undrawableNote({}), std::nullopt);
  EXPECT_EQ(SystemDocumentWriter::undrawableNote({U'\u6F22'}),
            "The PDF is missing 1 character of the text, since no font on this computer can draw it: \u6F22 (U+6F22). "
            "To keep it, install a font that has it, or write the document as .docx or .html.");
  std::vector<char32_t> many;
  // The 23 characters from U+4E00 to U+4E16 and the emoji make 24. The twentieth is U+4E13, so
  // U+4E14 is the first one left to the count of "4 more".
  for (char32_t c = 0x4E00; c < 0x4E00 + 23; ++c) many.push_back(c);
  many.push_back(U'\U0001F600');
  const std::string note = SystemDocumentWriter::undrawableNote(many).value_or("");
  EXPECT_TRUE(note.starts_with("The PDF is missing 24 characters of the text, since no font on this computer can "
                               "draw them: \u4E00 (U+4E00), ")) << note;
  EXPECT_NE(note.find("\u4E13 (U+4E13), and 4 more."), std::string::npos) << note;
  EXPECT_EQ(note.find("U+4E14"), std::string::npos) << note;
}

TEST_F(DocumentWriterTest, AFailedWriteLeavesNothingThatBlocksARetry) {
  // Its folder cannot be made (a file stands in its place): the PDF fails as a whole, leaves no
  // partial file, and the retry once the way is clear writes it.
  std::ofstream(path("reports")) << "in the way";
  // The parent is a regular file, so no folder can be made there.
  const std::string target = path("reports") + "/out.pdf";
  EXPECT_EQ(runTask(writer_->write(DocumentFormat::pdf, "Body", target, std::nullopt)).failure,
            "Couldn't create a PDF at " + target + ".");
  fsys::remove(path("reports"));
  // The parent folder no longer exists at this point, so the write makes it on its own.
  EXPECT_EQ(runTask(writer_->write(DocumentFormat::pdf, "Body", target, std::nullopt)).failure, std::nullopt);
  EXPECT_EQ(platform::makeSystemPdfReader()->pageCount(pdfBytes(target)), 1);
  // An existing file is never replaced.
  EXPECT_EQ(runTask(writer_->write(DocumentFormat::pdf, "Other", target, std::nullopt)).failure,
            "create_document won't overwrite an existing file: " + target + ".");
  std::ofstream(path("mine.xlsx")) << "mine";
  // "a,b" is valid content for a workbook, so the refusal is due to the file in the way and not to
  // the builder.
  EXPECT_EQ(write(DocumentFormat::xlsx, "a,b", "mine.xlsx"),
            "create_document won't overwrite an existing file: " + path("mine.xlsx") + ".");
  EXPECT_EQ(fs::readFile(path("mine.xlsx")), "mine");
  // The three are the scratch folder, reports and mine.xlsx. A temporary file left by a failed
  // write would be a fourth.
  EXPECT_EQ(std::distance(fsys::directory_iterator(home_.path()), fsys::directory_iterator()), 3);  // no leftovers
}

TEST_F(DocumentWriterTest, DecksAndWorkbooksFromTheirBuilders) {
  // The dereference relies on the write failing, as prose is not a deck outline.
  const std::string prose = *write(DocumentFormat::pptx, "A talk about the year.", "talk.pptx");
  EXPECT_EQ(prose,
            "Couldn't build the .pptx \u2014 deck outline is not valid JSON. For pptx, 'content' must be the deck-outline "
            "JSON (a slides array, or {\"slides\":[\u2026]}), not prose.");
  // Valid JSON this time, so the parser accepts it and the separate check for an empty deck
  // answers.
  EXPECT_EQ(write(DocumentFormat::pptx, "{\"slides\":[]}", "empty.pptx"),
            "Couldn't build the .pptx \u2014 deck outline has no slides. For pptx, 'content' must be the deck-outline "
            "JSON (a slides array, or {\"slides\":[\u2026]}), not prose.");
  EXPECT_EQ(write(DocumentFormat::xlsx, "{\"sheets\":[1]}", "empty.xlsx"),
            "Couldn't build the .xlsx \u2014 'sheets' had no usable entries. For xlsx, 'content' must be CSV text or "
            "sheet JSON (a rows array, or {\"sheets\":[\u2026]}), or a complete openpyxl script.");
  // The outline is checked before anything is created, so a refused one leaves no file at the
  // path.
  EXPECT_FALSE(fsys::exists(path("talk.pptx")));

  // A bare array of slides is accepted as well as an object with a "slides" key.
  EXPECT_EQ(write(DocumentFormat::pptx, R"([{"title":"a"},{"title":"b"},{"title":"c"}])", "deck.pptx"), std::nullopt);
  // Pins the number of parts in the package for three slides, so a part added to or dropped from
  // the builder shows up here.
  EXPECT_EQ(testing::storedZipEntries(fs::readFile(path("deck.pptx")).value_or("")).size(), 18u);
  EXPECT_EQ(write(DocumentFormat::xlsx, "a,b\n1,2", "book.xlsx"), std::nullopt);
  // The 2 is the last field of the second CSV row, so finding it as a cell value shows that rows
  // after the first reach the sheet.
  EXPECT_NE(testing::storedZipEntry(fs::readFile(path("book.xlsx")).value_or(""), "xl/worksheets/sheet1.xml").find("<v>2</v>"),
            std::string::npos);
}

}  // namespace
}  // namespace kestro
