#pragma once
// Writes create_document content as a new file in one of the formats beyond plain text: an HTML
// page, RTF and Word through the system converter, a PDF laid out by Kestro itself (US Letter,
// text 54 points in from every edge), a slide deck and a workbook built by Kestro's own
// builders. A writer never replaces a file: everything is written beside the destination and
// moved in only when nothing is there, so a failure leaves nothing behind and never blocks a
// retry.

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/documents/document_format.h"

namespace kestro {

namespace platform {
class DocConverter;
}

// What a write did, for the model: why nothing was written, or that the file was written, with a
// note when it could not hold all of the content.
struct DocumentWriteOutcome {
  std::optional<std::string> failure;
  std::optional<std::string> note;
  static DocumentWriteOutcome fromFailure(std::optional<std::string> failure) { return {std::move(failure), std::nullopt}; }
  friend bool operator==(const DocumentWriteOutcome&, const DocumentWriteOutcome&) = default;
};

class DocumentWriter {
 public:
  virtual ~DocumentWriter() = default;
  virtual QCoro::Task<DocumentWriteOutcome> write(DocumentFormat format, std::string content, std::string path,
                                                  std::optional<std::string> title) = 0;
};

class SystemDocumentWriter final : public DocumentWriter {
 public:
  // `scratchFolder`: where the page handed to the converter is written (empty: the temporary
  // folder).
  explicit SystemDocumentWriter(platform::DocConverter& converter, std::string scratchFolder = {});

  // html: the page of htmlWrap; rtf, doc, docx: the converter; pdf, pptx, xlsx: Kestro's own.
  // md, txt, csv and json are the tool's own plain writes and are written here as text too.
  QCoro::Task<DocumentWriteOutcome> write(DocumentFormat format, std::string content, std::string path,
                                          std::optional<std::string> title) override;

  // The content as a whole page: unchanged when it already is one; an HTML fragment (a "<" start
  // with a section, style or div) in a short page; otherwise Markdown rendered, with the title
  // as its first heading unless it starts with "#".
  static std::string htmlWrap(std::string_view content, const std::optional<std::string>& title);
  // The PDF's bytes: the title and the Markdown body set on US Letter pages. `undrawable`, when
  // given, receives the characters that no font on this system can draw (in the order they first
  // appear, each once): the PDF shows nothing for them.
  static std::string pdfBytes(std::string_view content, const std::optional<std::string>& title,
                              std::vector<char32_t>* undrawable = nullptr);
  // The note for the model about characters a PDF could not show, or nothing when there are none.
  static std::optional<std::string> undrawableNote(const std::vector<char32_t>& undrawable);
  // These write a new file at `path`; the failure's message, or nothing.
  static std::optional<std::string> writeText(std::string_view text, const std::string& path);
  // The PDF also notes the characters it could not show (undrawableNote).
  static DocumentWriteOutcome writePDF(std::string_view content, const std::string& path,
                                       const std::optional<std::string>& title);
  static std::optional<std::string> writePPTX(std::string_view content, const std::string& path,
                                              std::chrono::system_clock::time_point now);
  static std::optional<std::string> writeXLSX(std::string_view content, const std::string& path);
  QCoro::Task<std::optional<std::string>> writeViaConverter(std::string content, std::string path, DocumentFormat format);

 private:
  platform::DocConverter& converter_;
  std::string scratchFolder_;
};

}  // namespace kestro
