// The documents Kestro writes and reads, checked by the programs people open them with: one
// LibreOffice run turns every written deck, workbook and Word file into PDFs whose pages poppler
// counts; Python's zipfile, openpyxl and python-docx read the packages; pdftotext reads the PDF
// writer's report; and the reader reads them all back, its extractors running in the sandbox.
// Runs in its own CTest entry: LibreOffice, pandoc, poppler-utils, python3 and bubblewrap must be
// installed, and the test starts each of them itself inside its temporary home.

#include <gtest/gtest.h>


#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/documents/document_reader.h"
#include "app/documents/document_writer.h"
#include "app/documents/py_doc_runner.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "app/testing/test_pdf.h"
#include "app/workspace/workspace_test_support.h"
#include "core/fs/atomic_file.h"
#include "core/text/regex.h"
#include "core/text/text.h"
#include "platform/doc_converter.h"
#include "platform/pdf_reader.h"
#include "platform/process_runner.h"

namespace kestro {
namespace {

// The bytes of a PDF written to disk (none when it is missing), for the PDF reader.
std::string pdfBytes(const std::string& path) { return fs::readFile(path).value_or(std::string()); }

namespace fsys = std::filesystem;
using testing::runTask;
using Json = nlohmann::json;
constexpr std::chrono::seconds kLong{120};

class DocumentsOnRealPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"/usr/bin/soffice", "/usr/bin/pandoc", "/usr/bin/pdftotext", "/usr/bin/python3"})
      if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
    testing::ensureCoreApplication();
    // Documents live under the home folder, where the sandbox lets the extractors read them.
    docs_ = home_.path() / "Documents";
    fsys::create_directories(docs_);
    fsys::create_directories(kestroHome_.path() / "scratch");
    platform::SystemDocConverterOptions options;
    options.scratchRoot = (kestroHome_.path() / "scratch").string();
    // LibreOffice's first start in each run's fresh profile takes a busy machine past the
    // program's minute; what is checked here is what it makes.
    options.timeLimit = kLong;
    converter_ = platform::makeSystemDocConverter(options);
    writer_.emplace(*converter_, options.scratchRoot);
    PyDocRunner::Options python;
    python.sandbox = &testing::realSandbox();
    python.libsDir = kestroHome_.path() / "PyLibs";
    python.buildRoot = kestroHome_.path() / "builds";
    python_.emplace(python);
    reader_.emplace(DocumentReader::Services{*python_, *converter_, *pdf_});
  }
  std::string doc(const std::string& name) const { return (docs_ / name).string(); }
  void write(DocumentFormat format, const std::string& content, const std::string& name,
             std::optional<std::string> title = std::nullopt) {
    ASSERT_EQ(runTask(writer_->write(format, content, doc(name), std::move(title)), kLong).failure, std::nullopt) << name;
  }
  platform::ProcessResult run(QString program, QStringList arguments) {
    platform::ProcessRequest request;
    request.program = std::move(program);
    request.arguments = std::move(arguments);
    request.timeout = kLong;
    return runTask(platform::runProcess(std::move(request)), kLong);
  }
  // A python3 check outside the sandbox: it prints one JSON document.
  Json python(const std::string& script, const QStringList& arguments = {}) {
    QStringList all{"-c", QString::fromStdString(script)};
    all << arguments;
    const platform::ProcessResult result = run("/usr/bin/python3", all);
    EXPECT_TRUE(result.succeeded()) << result.standardError.toStdString();
    return Json::parse(result.standardOutput.toStdString(), nullptr, false);
  }
  // LibreOffice converting files, with a profile inside the test's home.
  void libreOffice(const std::string& to, const fsys::path& outdir, const std::vector<std::string>& files) {
    QStringList arguments{"--headless", "--norestore",
                          "-env:UserInstallation=file://" + QString::fromStdString((kestroHome_.path() / "lo").string()),
                          "--convert-to", QString::fromStdString(to), "--outdir", QString::fromStdString(outdir.string())};
    for (const std::string& file : files) arguments << QString::fromStdString(file);
    const platform::ProcessResult result = run("/usr/bin/soffice", arguments);
    ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
  }
  std::string read(const std::string& path, std::optional<std::string> sheet = std::nullopt) {
    const DocumentReader::Result result = runTask(reader_->read(path, std::move(sheet)), kLong);
    if (const auto* error = std::get_if<DocumentReader::ReadError>(&result)) return "(error) " + error->message;
    return std::get<std::string>(result);
  }

  testing::TempHome kestroHome_;
  testing::ScopedHome home_;
  fsys::path docs_;
  std::unique_ptr<platform::DocConverter> converter_;
  std::unique_ptr<platform::PdfReader> pdf_ = platform::makeSystemPdfReader();
  std::optional<SystemDocumentWriter> writer_;
  std::optional<PyDocRunner> python_;
  std::optional<DocumentReader> reader_;
};

TEST_F(DocumentsOnRealPeers, WrittenFilesOpenWhereTheyShould) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  const std::string memo = "# Quarterly memo\n\nSales **rose** in every region.\n\n## Numbers\n\n| Region | Units |\n"
                           "|---|---|\n| North | 12 |\n| South | 7 |\n";
  write(DocumentFormat::pptx,
        R"({"accent":"#ff7a4d","slides":[{"title":"Plan 2026","subtitle":"Kick-off"},
           {"title":"Goals","bullets":["Grow revenue","Hire two engineers"]},
           {"title":"Numbers","cards":[{"stat":"42%","label":"growth"},{"stat":"7","label":"markets"}],"bullets":["Steady"]}]})",
        "deck.pptx");
  write(DocumentFormat::xlsx,
        R"J({"sheets":[{"name":"Sales","columns":["Item","Qty","Note"],"rows":[["Apple",3,"007"],["Kiwi",2.5,"+5"],
           ["Fig",0.5,"x"],["Total","=SUM(B2:B4)",""]]},{"name":"Totals","rows":[[1],[2],[3],["=SUM(A1:A3)"]]}]})J",
        "book.xlsx");
  // Each on a name of its own: LibreOffice names its output after the input's name alone.
  write(DocumentFormat::docx, memo, "memo.docx");
  write(DocumentFormat::doc, memo, "memo-doc.doc");
  write(DocumentFormat::rtf, memo, "memo-rtf.rtf");

  // One LibreOffice run over all of them: 3 slides, 2 sheets, and one page per Word file.
  const fsys::path pdfs = home_.path() / "pdf";
  libreOffice("pdf", pdfs,
              {doc("deck.pptx"), doc("book.xlsx"), doc("memo.docx"), doc("memo-doc.doc"), doc("memo-rtf.rtf")});
  std::vector<int> pages;
  for (const char* name : {"deck.pdf", "book.pdf", "memo.pdf", "memo-doc.pdf", "memo-rtf.pdf"})
    pages.push_back(pdf_->pageCount(pdfBytes((pdfs / name).string())).value_or(0));
  EXPECT_EQ(pages, (std::vector<int>{3, 2, 1, 1, 1}));
  const std::vector<std::string> deckText =
      pdf_->pageTexts(pdfBytes((pdfs / "deck.pdf").string())).value_or(std::vector<std::string>{});
  ASSERT_EQ(deckText.size(), 3u);
  EXPECT_NE(deckText[1].find("Hire two engineers"), std::string::npos) << deckText[1];

  // The zip container: every entry intact and dated 1 January 1980.
  const Json zips = python(
      "import json, sys, zipfile\nout = {}\nfor p in sys.argv[1:]:\n  z = zipfile.ZipFile(p)\n"
      "  out[p] = [z.testzip(), sorted({i.date_time for i in z.infolist()})]\nprint(json.dumps(out))",
      {QString::fromStdString(doc("deck.pptx")), QString::fromStdString(doc("book.xlsx"))});
  for (const std::string& name : {doc("deck.pptx"), doc("book.xlsx")})
    EXPECT_EQ(zips[name], Json::parse("[null, [[1980, 1, 1, 0, 0, 0]]]")) << name;

  // openpyxl: values and their types, the bold header frozen above A2, the widths.
  const Json book = python(
      "import json, sys, openpyxl\nb = openpyxl.load_workbook(sys.argv[1])\ns = b['Sales']\n"
      "print(json.dumps({'sheets': b.sheetnames, 'rows': [[c.value for c in r] for r in s.iter_rows()],\n"
      " 'types': [type(c.value).__name__ for c in s[2]], 'bold': [c.font.b for c in s[1]], 'freeze': s.freeze_panes,\n"
      " 'widths': [s.column_dimensions[k].width for k in 'ABC'], 'totals': [r[0].value for r in b['Totals'].iter_rows()]}))",
      {QString::fromStdString(doc("book.xlsx"))});
  EXPECT_EQ(book["sheets"], Json::parse(R"(["Sales","Totals"])"));
  EXPECT_EQ(book["rows"], Json::parse(R"J([["Item","Qty","Note"],["Apple",3,"007"],["Kiwi",2.5,"+5"],["Fig",0.5,"x"],
                                           ["Total","=SUM(B2:B4)",null]])J"));
  EXPECT_EQ(book["types"], Json::parse(R"(["str","int","str"])"));
  EXPECT_EQ(book["bold"], Json::parse("[true,true,true]"));
  EXPECT_EQ(book["freeze"], "A2");
  EXPECT_EQ(book["widths"], Json::parse("[9.0,12.5,9.0]"));
  EXPECT_EQ(book["totals"], Json::parse(R"J([1,2,3,"=SUM(A1:A3)"])J"));

  // python-docx: the headings and the table of the converted memo.
  const Json word = python(
      "import json, sys, docx\nd = docx.Document(sys.argv[1])\n"
      "print(json.dumps({'headings': [[p.style.name, p.text] for p in d.paragraphs if p.style.name.startswith('Heading')],\n"
      " 'table': [[c.text for c in r.cells] for r in d.tables[0].rows]}))",
      {QString::fromStdString(doc("memo.docx"))});
  EXPECT_EQ(word["headings"], Json::parse(R"([["Heading 1","Quarterly memo"],["Heading 2","Numbers"]])"));
  EXPECT_EQ(word["table"], Json::parse(R"([["Region","Units"],["North","12"],["South","7"]])"));
}

TEST_F(DocumentsOnRealPeers, TheReportPdfReadsBackInsideItsMargins) {
  std::string report = "# Long report\n\n";
  for (int i = 1; i <= 180; ++i)
    report += "Paragraph " + std::to_string(i) + " explains the plan in words long enough to wrap onto a second line of "
              "the page.\n\n";
  report += "| Name | Qty |\n|---|---|\n| Apple | 3 |\n| Kiwi |\n";
  write(DocumentFormat::pdf, report, "report.pdf");
  ASSERT_GE(pdf_->pageCount(pdfBytes(doc("report.pdf"))).value_or(0), 10);

  const platform::ProcessResult plain = run("/usr/bin/pdftotext", {QString::fromStdString(doc("report.pdf")), "-"});
  ASSERT_TRUE(plain.succeeded());
  const std::string words = text::collapseWhitespace(plain.standardOutput.toStdString());
  for (int i = 1; i <= 180; ++i)
    EXPECT_NE(words.find("Paragraph " + std::to_string(i) + " explains the plan in words long enough to wrap onto a "
                         "second line of the page."),
              std::string::npos)
        << i;
  const platform::ProcessResult boxes =
      run("/usr/bin/pdftotext", {"-bbox", QString::fromStdString(doc("report.pdf")), "-"});
  ASSERT_TRUE(boxes.succeeded());
  const std::string html = boxes.standardOutput.toStdString();
  int checked = 0;
  std::map<std::string, double> columnOf;  // the table's words: the fixed-width columns line up
  const text::Regex word(R"rx(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)<)rx");
  for (const text::RegexMatch& match : word.allMatches(html)) {
    columnOf[*match.groups[4]] = std::stod(*match.groups[0]);
    const double xMin = std::stod(*match.groups[0]), yMin = std::stod(*match.groups[1]);
    const double xMax = std::stod(*match.groups[2]), yMax = std::stod(*match.groups[3]);
    EXPECT_GE(xMin, 54 - 0.5);
    EXPECT_LE(xMax, 612 - 54 + 0.5);
    EXPECT_GE(yMin, 54 - 0.5);
    EXPECT_LE(yMax, 792 - 54 + 0.5);
    ++checked;
  }
  EXPECT_GT(checked, 2000);
  EXPECT_NEAR(columnOf.at("Qty"), columnOf.at("3"), 0.5);
  EXPECT_NEAR(columnOf.at("Name"), columnOf.at("Kiwi"), 0.5);
  EXPECT_GT(columnOf.at("Qty") - columnOf.at("Apple"), 30);

  // The reader takes the PDF's own text, clipped.
  const std::string read = this->read(doc("report.pdf"));
  EXPECT_TRUE(read.starts_with("Long report")) << read.substr(0, 80);
  EXPECT_NE(read.find("\u2026[truncated "), std::string::npos);
}

TEST_F(DocumentsOnRealPeers, TheReaderReadsWhatKestroAndLibreOfficeWrote) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  write(DocumentFormat::pptx, R"([{"title":"Plan 2026"},{"title":"Goals","bullets":["Grow revenue","Hire two"]}])",
        "deck.pptx");
  const std::string deck = read(doc("deck.pptx"));
  EXPECT_EQ(deck, "## Slide 1\nPlan 2026\n\n## Slide 2\nGoals\nGrow revenue\nHire two");

  std::string csv = "n,square\n";
  for (int i = 1; i <= 449; ++i) csv += std::to_string(i) + "," + std::to_string(i * i) + "\n";
  write(DocumentFormat::xlsx, csv, "long.xlsx");
  const std::string rows = read(doc("long.xlsx"));
  EXPECT_TRUE(rows.starts_with("## Sheet1 (450 rows x 2 cols)\n\n| n | square |\n|---|---|\n| 1 | 1 |\n")) << rows.substr(0, 80);
  EXPECT_TRUE(rows.ends_with("| 199 | 39601 |\n\n(stopped after 200 rows of 450)")) << rows.substr(rows.size() - 80);
  EXPECT_EQ(read(doc("long.xlsx"), "Nope"), "No tab named Nope. Tabs: Sheet1");

  // A workbook LibreOffice saved carries the values of its formulas.
  write(DocumentFormat::xlsx, R"J({"sheets":[{"name":"Sums","rows":[[1],[2],[3],["=SUM(A1:A3)"]]},{"name":"Other","columns":["x"]}]})J",
        "sums.xlsx");
  const fsys::path resaved = home_.path() / "resaved";
  libreOffice("xlsx", resaved, {doc("sums.xlsx")});
  fsys::copy_file(resaved / "sums.xlsx", docs_ / "sums-recalculated.xlsx");
  EXPECT_EQ(read(doc("sums-recalculated.xlsx"), "Sums"), "## Sums (4 rows x 1 cols)\n\n| 1 |\n|---|\n| 2 |\n| 3 |\n"
                                                         "| =SUM(A1:A3) \u2192 6 |");
  EXPECT_EQ(read(doc("sums.xlsx"), "Sums").substr(0, 200).find("\u2192"), std::string::npos);

  const std::string memo = "# Memo\n\nIntro text.\n\n| A | B |\n|---|---|\n| 1 | x |\n";
  write(DocumentFormat::docx, memo, "memo.docx");
  const std::string word = read(doc("memo.docx"));
  EXPECT_TRUE(word.starts_with("# Memo\n\nIntro text.")) << word;
  EXPECT_NE(word.find("| A | B |\n|---|---|\n| 1 | x |"), std::string::npos) << word;
  write(DocumentFormat::doc, memo, "memo.doc");
  EXPECT_NE(read(doc("memo.doc")).find("Intro text."), std::string::npos);

  // A scanned page has no text for poppler nor for pypdf.
  const QByteArray scan = testing::picturePdf();
  std::ofstream(doc("scan.pdf"), std::ios::binary).write(scan.constData(), scan.size());
  EXPECT_EQ(read(doc("scan.pdf")), "(error) scan.pdf has no extractable text \u2014 it's likely a scan, so it would need OCR");
  EXPECT_TRUE(fsys::is_empty(kestroHome_.path() / "builds"));
}

}  // namespace
}  // namespace kestro
