/*
 * Turns one document into text, starting from a single descriptor that read() opens and that every
 * later step works on, so the path serves only for messages and the extension. read() sends plain
 * formats to a streaming clip and the rest to a converter, the PDF reader or a Python extractor.
 * readPDF chains two of these, falling back to runExtractor when the first gives too little.
 * Failures come back as ReadError values for the caller to show. Blocking file work runs on
 * QtConcurrent threads, and each is awaited while read() still holds the descriptor open.
 */
#include "app/documents/document_reader.h"

#include <QCoroFuture>
#include <QDir>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "app/documents/document_extractors.h"
#include "core/fs/atomic_file.h"
#include "core/fs/open_without_links.h"
#include "core/fs/scratch_folder.h"
#include "core/fs/store_file.h"
#include "core/text/regex.h"
#include "core/text/text.h"
#include "core/tools/clipped_file.h"
#include "core/tools/tool_output_budget.h"
#include "platform/doc_converter.h"
#include "platform/pdf_reader.h"

namespace kestro {

namespace {

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The lower-cased extension without its dot ("" when there is none).
std::string extensionOf(const std::string& path) {
  // The dot is cut off only if there is an extension: substr(1) on an empty string would throw.
  const std::string extension = std::filesystem::path(path).extension().string();
  return text::lowercased(extension.empty() ? extension : extension.substr(1));
}

// The whole file, streamed: only what the clip keeps is held. A folder or anything that is not
// UTF-8 text is "not UTF-8 text".
DocumentReader::Result readPlainText(int fd, const std::string& path) {
  const DocumentReader::ReadError notText{fileName(path) + " isn't UTF-8 text"};
  struct stat info {};
  // The type is checked before O_NONBLOCK is cleared: on a FIFO, a blocking read could wait
  // indefinitely.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return notText;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ToolOutputBudget::ClippedFile read = ToolOutputBudget::clipFile(fd, DocumentReader::clipLimit);
  if (read.status != ToolOutputBudget::ClippedFile::Status::text) return notText;
  return std::move(read.text);
}

// Whether the PDF extractor found any text: its page headings and stop line alone are none.
bool holdsPageText(std::string_view extracted) {
  // The whole line must match: "## Page 3" is structure, while "## Page 3 notes" counts as text.
  // This mirrors what the pdf script prints.
  static const text::Regex structure(R"(^(## Page \d+|\(stopped after \d+ pages of \d+\))$)");
  for (const std::string& line : text::split(extracted, '\n'))
    if (!text::isBlank(line) && !structure.fullMatch(text::trimmed(line))) return true;
  return false;
}

}  // namespace

const std::vector<std::string>& DocumentReader::supportedExtensions() {
  // An extension added here also needs a branch in read(), or an entry in its plain list;
  // otherwise it ends up with the slides script.
  static const std::vector<std::string> extensions{"pdf",  "docx", "xlsx", "xlsm",     "pptx", "doc",  "rtf",
                                                   "txt",  "md",   "markdown", "csv",  "tsv",  "json", "html",
                                                   "htm",  "xml",  "log",  "yaml", "yml"};
  return extensions;
}

QCoro::Task<DocumentReader::Result> DocumentReader::read(std::string path, std::optional<std::string> sheet) {
  // Opened as checked: no link is followed on the way, so whatever links appear at the path
  // meanwhile, what is read is the file the caller judged.
  const fs::OpenFile file = fs::openWithoutLinks(path);
  if (!file) {
    if (errno == ELOOP) co_return ReadError{"a link turned up on the way to " + path + ", so it wasn't read"};
    if (errno == ENOENT || errno == ENOTDIR || errno == EINVAL) co_return ReadError{"no file at " + path};
    co_return ReadError{"couldn't open " + fileName(path) + ": " + std::strerror(errno)};
  }
  // `file` keeps ownership. The helpers borrow the number and must not close it, and read() awaits
  // them so that it stays valid until they finish.
  const int fd = file.get();
  const std::string extension = extensionOf(path);
  static const std::vector<std::string> plain{"txt", "md",  "markdown", "csv", "tsv", "json",
                                              "html", "htm", "xml",      "log", "yaml", "yml"};
  // Comes before the regular-file check below because readPlainText makes its own: a folder named
  // notes.txt is reported as not being UTF-8 text.
  if (std::find(plain.begin(), plain.end(), extension) != plain.end()) {
    // A large log takes a moment to stream: off the caller's thread.
    QFuture<Result> reading = QtConcurrent::run([fd, path] { return readPlainText(fd, path); });
    co_return co_await reading;
  }
  const std::vector<std::string>& supported = supportedExtensions();
  if (std::find(supported.begin(), supported.end(), extension) == supported.end()) {
    const std::string kind = extension.empty() ? "a file without an extension" : "a ." + extension + " file";
    co_return ReadError{"can't read " + kind + " \u2014 supported: " + text::join(supported, ", ")};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) co_return ReadError{fileName(path) + " isn't a file"};
  if (extension == "doc" || extension == "rtf") co_return co_await readViaConverter(fd, std::move(path));
  if (extension == "pdf") co_return co_await readPDF(fd, std::move(path));
  if (extension == "docx")
    co_return co_await runExtractor(DocumentExtractors::word, PyDocRunner::Library::docx, fd, std::move(path), std::nullopt);
  if (extension == "xlsx" || extension == "xlsm")
    co_return co_await runExtractor(DocumentExtractors::workbook, PyDocRunner::Library::xlsx, fd, std::move(path),
                                    std::move(sheet));
  // Only pptx can get this far: every other supported extension has returned above.
  co_return co_await runExtractor(DocumentExtractors::slides, PyDocRunner::Library::slides, fd, std::move(path),
                                  std::nullopt);
}

QCoro::Task<DocumentReader::Result> DocumentReader::readViaConverter(int fd, std::string path) {
  // The converter gets a private copy of what was checked, never the user's path.
  const fs::ScratchFolder scratch(QDir::tempPath().toStdString(),
                                  "kestro-read-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
  if (scratch.path().empty()) co_return ReadError{"couldn't make a scratch folder: " + scratch.error()};
  // The copy has a fixed name and keeps just the extension, so nothing else of the user's file
  // name reaches the converter.
  const std::filesystem::path copy = scratch.path() / ("document." + extensionOf(path));
  QFuture<std::optional<fs::NewFileError>> copying =
      QtConcurrent::run([fd, copy] { return fs::copyToNewFile(fd, copy, fs::FileMode::Private); });
  const std::optional<fs::NewFileError> failed = co_await copying;
  if (failed) co_return ReadError{"couldn't copy " + fileName(path) + " for the converter"};
  const std::variant<std::string, platform::ConversionFailure> converted = co_await services_.converter.toText(copy.string());
  if (const auto* failure = std::get_if<platform::ConversionFailure>(&converted)) {
    switch (failure->kind) {
      case platform::ConversionFailure::Kind::notStarted:
        co_return ReadError{failure->converter + " couldn't start: " + failure->detail};
      case platform::ConversionFailure::Kind::timedOut:
        // The 60 is plain text here, not taken from extractorSeconds, which limits the Python
        // runs.
        co_return ReadError{failure->converter + " couldn't read " + fileName(path) + " within 60 seconds"};
      default: co_return ReadError{failure->converter + " couldn't read " + fileName(path)};
    }
  }
  co_return ToolOutputBudget::clip(std::get<std::string>(converted), clipLimit);
}

QCoro::Task<DocumentReader::Result> DocumentReader::readPDF(int fd, std::string path) {
  // A pointer to the reader is captured so that the worker thread needs nothing else of this
  // object.
  platform::PdfReader* pdf = &services_.pdf;
  QFuture<std::string> extracting = QtConcurrent::run([pdf, fd] {
    // poppler takes at most INT_MAX bytes: a larger file is left to the Python extractor unread.
    const fs::FileRead file = fs::readOpenFile(fd, static_cast<std::uint64_t>(std::numeric_limits<int>::max()));
    // An empty string stands for every way this attempt can fail, too large a file included; all
    // of them lead to the fallback below.
    if (file.status != fs::ReadStatus::ok) return std::string();
    const std::optional<std::vector<std::string>> pages = pdf->pageTexts(file.bytes);
    return pages ? text::trimmed(text::join(*pages, "\n")) : std::string();
  });
  const std::string layer = co_await extracting;
  // Enough text settles it without starting Python. With a layer of 150 characters the extractor
  // runs as well, and its output wins if it holds any page text; if it printed only headings, the
  // 150 characters are returned after all.
  if (text::characterCount(layer) >= minimumPdfCharacters) co_return ToolOutputBudget::clip(layer, clipLimit);
  // `path` is copied, not moved, because the last error message still needs it.
  const Result fallback = co_await runExtractor(DocumentExtractors::pdf, PyDocRunner::Library::pdf, fd, path, std::nullopt);
  if (const auto* textOut = std::get_if<std::string>(&fallback); textOut && holdsPageText(*textOut)) co_return *textOut;
  if (!layer.empty()) co_return ToolOutputBudget::clip(layer, clipLimit);
  co_return ReadError{fileName(path) + " has no extractable text \u2014 it's likely a scan, so it would need OCR"};
}

QCoro::Task<DocumentReader::Result> DocumentReader::runExtractor(std::string_view script, PyDocRunner::Library library,
                                                                 int fd, std::string path,
                                                                 std::optional<std::string> sheet) {
  const std::string extension = extensionOf(path);
  if (!services_.python.isPythonAvailable())
    co_return ReadError{"reading a ." + extension + " needs python3, which isn't available on this computer"};
  std::map<std::string, std::string> environment;
  // An empty name counts as none: the variable stays unset and the workbook script prints every
  // tab.
  if (sheet && !sheet->empty()) environment["KESTRO_DOC_SHEET"] = *sheet;
  // The script reads a copy in its own build folder: the sandbox need not show the user's files.
  PyDocRunner::Input input{fd, "document." + extension, "KESTRO_DOC_IN"};
  const std::variant<std::string, PyDocRunner::RunError> ran = co_await services_.python.captureText(
      std::string(script), library, std::move(environment), extractorSeconds, std::move(input));
  if (const auto* error = std::get_if<PyDocRunner::RunError>(&ran)) co_return ReadError{error->message};
  std::string output = text::trimmed(std::get<std::string>(ran));
  // A script can succeed and print nothing, as for a Word file with only blank paragraphs; that is
  // reported as an error rather than returned as empty text.
  if (output.empty()) co_return ReadError{fileName(path) + " appears to be empty"};
  co_return output;
}

}  // namespace kestro
