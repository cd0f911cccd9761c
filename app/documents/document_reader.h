#pragma once
// The text of one of the user's documents, as plain text or light Markdown (headings, bullet
// lines, pipe tables), chosen by the file's extension: text formats read directly (streamed,
// clipped to 12,000 characters), legacy Word and RTF through LibreOffice, PDFs through the PDF
// reader (with a Python fallback for PDFs with little text), and Word, Excel and PowerPoint
// files through small Python extractors in the sandbox.

#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/documents/py_doc_runner.h"

namespace kestro {

namespace platform {
class DocConverter;
class PdfReader;
}  // namespace platform

class DocumentReader {
 public:
  struct ReadError {
    std::string message;  // a sentence fragment without a final full stop
    friend bool operator==(const ReadError&, const ReadError&) = default;
  };
  using Result = std::variant<std::string, ReadError>;

  struct Services {
    PyDocRunner& python;
    platform::DocConverter& converter;
    platform::PdfReader& pdf;
  };

  static constexpr std::int64_t clipLimit = 12000;
  static constexpr int extractorSeconds = 60;
  // PDF text shorter than this (in characters) is too little: the Python extractor tries too.
  static constexpr std::size_t minimumPdfCharacters = 200;

  explicit DocumentReader(Services services) : services_(services) {}

  // The 19 extensions read, in the order the unsupported-type message lists them.
  static const std::vector<std::string>& supportedExtensions();

  // `path` is the file's real location, as its caller judged it (PathSafety::resolvedPath): it
  // is opened without following a link at any step, so the file read is the file judged (a link
  // on the way fails the read), and the converter and the extractors get a private copy of what
  // was opened. `sheet` is used for xlsx and xlsm files only.
  QCoro::Task<Result> read(std::string path, std::optional<std::string> sheet);

 private:
  // Each reads the open file `fd` (a regular file), named by `path`.
  QCoro::Task<Result> readPDF(int fd, std::string path);
  QCoro::Task<Result> readViaConverter(int fd, std::string path);
  QCoro::Task<Result> runExtractor(std::string_view script, PyDocRunner::Library library, int fd, std::string path,
                                   std::optional<std::string> sheet);

  Services services_;
};

}  // namespace kestro
