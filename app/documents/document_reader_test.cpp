/*
 * Checks which route a document takes by its extension and what text or message comes back. SetUp
 * builds a PyDocRunner around a shell script named python3, then a reader over it and the sim
 * converter and PDF reader. A test writes its input into the temporary home, sets the extractor's
 * behaviour with onRead or registers content with a sim, then compares the result through textOf
 * or error. Registered content is matched by the bytes of the file, so a test writes the same
 * bytes to disk as it gives the sim.
 */
#include "app/documents/document_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/testing/event_loop.h"
#include "app/testing/fake_program.h"
#include "app/testing/temp_home.h"
#include "core/tools/tool_output_budget.h"
#include "platform/sim/sim_doc_converter.h"
#include "platform/sim/sim_pdf_reader.h"
#include "platform/sim/sim_sandbox.h"

namespace kestro {
namespace {

namespace fsys = std::filesystem;
using testing::runTask;
using platform::ConversionFailure;

// The reader over the sim converter and PDF reader, and a python3 of the test's own whose
// extractor run prints what `read.sh` says.
class DocumentReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureCoreApplication();
    fsys::create_directories(home_.path() / "bin");
    const std::string bin = (home_.path() / "bin").string();
    // A `-c` call succeeds without output. The extractor run sources read.sh in the same shell, so
    // an `exit 1` there becomes python3's own status. The path to read.sh is absolute because the
    // run's working folder is the one that holds read_document.py.
    programs_.write("python3", "case \"$1\" in\n  -c) exit 0;;\n  read_document.py) . '" + bin + "/read.sh';;\nesac");
    // The script is given a copy in its build folder: its name and bytes, the sheet and the library.
    onRead("echo \"$(basename \"$KESTRO_DOC_IN\")|$(dirname \"$KESTRO_DOC_IN\" | grep -c '/builds/')|"
           "$(cat \"$KESTRO_DOC_IN\")|${KESTRO_DOC_SHEET-none}|"
           "$(grep -o -m1 'openpyxl\\|from docx\\|zipfile\\|pypdf' read_document.py)\"");
    PyDocRunner::Options options;
    options.sandbox = &sandbox_;
    options.pythonCandidates = {bin + "/python3"};
    options.libsDir = home_.path() / "PyLibs";
    options.buildRoot = home_.path() / "builds";
    options.environment = {{"PATH", bin + ":/usr/bin:/bin"}};
    // The runner comes first, as the reader's services are made from *python_.
    python_.emplace(options);
    reader_.emplace(DocumentReader::Services{*python_, converter_, pdf_});
  }
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before the next read. Each call replaces the former script.
  void onRead(const std::string& lines) { std::ofstream(home_.path() / "bin" / "read.sh") << lines << "\n"; }
  std::string file(const std::string& name, const std::string& bytes = "x") {
    const std::string path = (home_.path() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  DocumentReader::Result read(const std::string& path, std::optional<std::string> sheet = std::nullopt) {
    return runTask(reader_->read(path, std::move(sheet)));
  }
  // A result of the other kind is returned in brackets rather than thrown, so a failed comparison
  // shows what the reader really gave.
  static std::string error(const DocumentReader::Result& result) {
    const auto* failure = std::get_if<DocumentReader::ReadError>(&result);
    return failure ? failure->message : "(read: " + std::get<std::string>(result) + ")";
  }
  static std::string textOf(const DocumentReader::Result& result) {
    const auto* text = std::get_if<std::string>(&result);
    return text ? *text : "(error: " + std::get<DocumentReader::ReadError>(result).message + ")";
  }

  testing::TempHome home_;
  testing::FakePrograms programs_{home_.path() / "bin"};
  platform::SimSandbox sandbox_;
  platform::SimDocConverter converter_;
  platform::SimPdfReader pdf_;
  std::optional<PyDocRunner> python_;
  std::optional<DocumentReader> reader_;
};

TEST_F(DocumentReaderTest, TypesThatCannotBeRead) {
  EXPECT_EQ(error(read((home_.path() / "gone.txt").string())), "no file at " + (home_.path() / "gone.txt").string());
  // The path is read as judged: a link on the way is never followed.
  file("real.txt", "linked to");
  fsys::create_symlink(home_.path() / "real.txt", home_.path() / "link.txt");
  // Two places for a link: link.txt is itself one, while again/real.txt is a plain file reached
  // through a linked folder.
  fsys::create_directory_symlink(home_.path(), home_.path() / "again");
  for (const fsys::path& linked : {home_.path() / "link.txt", home_.path() / "again" / "real.txt"})
    EXPECT_EQ(error(read(linked.string())), "a link turned up on the way to " + linked.string() + ", so it wasn't read");
  EXPECT_EQ(error(read(file("Plan.pages"))),
            "can't read a .pages file \u2014 supported: pdf, docx, xlsx, xlsm, pptx, doc, rtf, txt, md, markdown, csv, "
            "tsv, json, html, htm, xml, log, yaml, yml");
  // With no extension to name, the message changes its opening but keeps the same list.
  EXPECT_EQ(error(read(file("Makefile"))),
            "can't read a file without an extension \u2014 supported: pdf, docx, xlsx, xlsm, pptx, doc, rtf, txt, md, "
            "markdown, csv, tsv, json, html, htm, xml, log, yaml, yml");
  // The byte 0xE9 opens a three-byte sequence in UTF-8, but a space follows it, so the content is
  // invalid. The é in the name is proper UTF-8 and reaches the message intact.
  EXPECT_EQ(error(read(file("caf\u00e9.txt", "caf\xe9 au lait"))), "caf\u00e9.txt isn't UTF-8 text");
  // A folder whose name ends in a supported extension gets past the extension check and fails as
  // text.
  fsys::create_directories(home_.path() / "notes.md");
  EXPECT_EQ(error(read((home_.path() / "notes.md").string())), "notes.md isn't UTF-8 text");
}

TEST_F(DocumentReaderTest, TextIsStreamedAndClippedLikeTheWhole) {
  std::string big;
  // Each line takes 23 to 26 bytes, about 77,000 in all, far over the 12000 limit. The two-byte é,
  // the emoji with its skin tone and the CRLF are places where a careless cut would differ from
  // clipping the whole string.
  for (int i = 0; i < 3000; ++i) big += "line " + std::to_string(i) + " caf\u00e9 \U0001F44D\U0001F3FD\r\n";
  EXPECT_EQ(textOf(read(file("big.log", big))), ToolOutputBudget::clip(big, 12000));
  // The extension is matched without regard to case, and the text keeps its leading spaces and
  // final newline.
  EXPECT_EQ(textOf(read(file("small.MD", "  # Title\n"))), "  # Title\n");
}

TEST_F(DocumentReaderTest, PdfsReadTheirTextLayerOrFallBackToPython) {
  const std::string text200(200, 'w');
  const std::string text150(150, 's');
  file("REPORT.PDF", "%PDF-sim report");
  // Pages are joined by a newline and the outer spaces trimmed. read.sh still prints its
  // "document.pdf|…" line here, so this result can only come from the text layer: 200 characters
  // are enough to do without python3.
  pdf_.add("%PDF-sim report", {"  " + text200.substr(0, 100), text200.substr(100) + "  "});
  EXPECT_EQ(textOf(read((home_.path() / "REPORT.PDF").string())), text200.substr(0, 100) + "\n" + text200.substr(100));

  // The extractor now fails. The 150-character layer is short enough to have the extractor tried,
  // yet is still returned when that gives nothing.
  onRead("echo 'Traceback'; exit 1");
  file("short.pdf", "%PDF-sim short");
  pdf_.add("%PDF-sim short", {text150});
  EXPECT_EQ(textOf(read((home_.path() / "short.pdf").string())), text150);
  file("scan.pdf", "%PDF-sim scan");
  // Both pages are blank, so neither source has text. The answer is the OCR message, not the
  // extractor's failure.
  pdf_.add("%PDF-sim scan", {"", " \n"});
  EXPECT_EQ(error(read((home_.path() / "scan.pdf").string())),
            "scan.pdf has no extractable text \u2014 it's likely a scan, so it would need OCR");
  // An extractor that finds pages but no text on them has found nothing either.
  onRead("printf '## Page 1\\n\\n## Page 2\\n'");
  EXPECT_EQ(error(read((home_.path() / "scan.pdf").string())),
            "scan.pdf has no extractable text \u2014 it's likely a scan, so it would need OCR");
  // The extractor's own text wins over a short layer.
  onRead("printf '## Page 1\\nfrom pypdf\\n\\n'");
  // The blank line after the extractor's text is trimmed.
  EXPECT_EQ(textOf(read((home_.path() / "short.pdf").string())), "## Page 1\nfrom pypdf");
}

TEST_F(DocumentReaderTest, LegacyWordAndRtfGoThroughLibreOffice) {
  const std::string doc = file("old.doc", "old word bytes");
  // 13000 characters are over the limit, which shows that converted text is clipped too.
  converter_.setTextForContent("old word bytes", std::string(13000, 'd'));
  EXPECT_EQ(textOf(read(doc)), ToolOutputBudget::clip(std::string(13000, 'd'), 12000));
  // The converter was handed a private copy, removed afterwards, never the user's file.
  const std::string handed = converter_.requests().back().htmlPath;
  EXPECT_NE(handed, doc);
  // The copy keeps the extension but not the user's file name.
  EXPECT_EQ(fsys::path(handed).filename(), "document.doc");
  EXPECT_FALSE(fsys::exists(handed));
  const std::string rtf = file("letter.rtf", "rtf bytes");
  // Only a converter that could not start has its detail passed on. For a failed conversion the
  // message names the user's file and leaves the converter's words out.
  const std::pair<ConversionFailure, std::string> failures[] = {
      {{ConversionFailure::Kind::notStarted, "LibreOffice", "No such file or directory"},
       "LibreOffice couldn't start: No such file or directory"},
      {{ConversionFailure::Kind::failed, "LibreOffice", "Error: source file could not be loaded"},
       "LibreOffice couldn't read letter.rtf"},
      {{ConversionFailure::Kind::timedOut, "LibreOffice", ""}, "LibreOffice couldn't read letter.rtf within 60 seconds"},
  };
  for (const auto& [failure, message] : failures) {
    converter_.setTextForContent("rtf bytes", failure);
    EXPECT_EQ(error(read(rtf)), message);
  }
}

TEST_F(DocumentReaderTest, OfficeFilesGoToTheirExtractors) {
  const std::string docx = file("memo.docx", "memo");
  const std::string xlsx = file("Budget.XLSM", "budget");
  const std::string pptx = file("deck.pptx", "deck");
  // The fields are the copy's name, 1 for a path under the build folder, the bytes, the sheet and
  // the library found in the script. A sheet given for a .docx doesn't reach the extractor.
  EXPECT_EQ(textOf(read(docx, "Ignored")), "document.docx|1|memo|none|from docx");
  EXPECT_EQ(textOf(read(xlsx, "Q1")), "document.xlsm|1|budget|Q1|openpyxl");
  // An empty sheet name counts as none. The shell's `${KESTRO_DOC_SHEET-none}` prints "none" only
  // for an unset variable, so the reader must leave it unset rather than empty.
  EXPECT_EQ(textOf(read(xlsx, "")), "document.xlsm|1|budget|none|openpyxl");
  EXPECT_EQ(textOf(read(pptx)), "document.pptx|1|deck|none|zipfile");
  onRead("printf '  \\n\\n'");
  EXPECT_EQ(error(read(docx)), "memo.docx appears to be empty");
  onRead("echo 'zipfile.BadZipFile: File is not a zip file'; exit 1");
  EXPECT_EQ(error(read(pptx)), "the reader script exited with status 1: zipfile.BadZipFile: File is not a zip file");

  PyDocRunner::Options none;
  none.sandbox = &sandbox_;
  // Neither the candidate nor the `which` program exists, so a python3 installed on the machine
  // can't be found either.
  none.pythonCandidates = {(home_.path() / "bin" / "nothing").string()};
  none.which = (home_.path() / "bin" / "no-which").string();
  PyDocRunner without(none);
  DocumentReader reader({without, converter_, pdf_});
  EXPECT_EQ(error(runTask(reader.read(docx, std::nullopt))),
            "reading a .docx needs python3, which isn't available on this computer");
}

}  // namespace
}  // namespace kestro
