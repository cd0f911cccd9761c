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

#include "core/documents/document_format.h"

namespace kestro {

namespace platform {
class DocConverter;
}

class DocumentWriter {
 public:
  virtual ~DocumentWriter() = default;
  // The failure's message for the model, or nothing when the file was written.
  virtual QCoro::Task<std::optional<std::string>> write(DocumentFormat format, std::string content, std::string path,
                                                        std::optional<std::string> title) = 0;
};

class SystemDocumentWriter final : public DocumentWriter {
 public:
  // `scratchFolder`: where the page handed to the converter is written (empty: the temporary
  // folder).
  explicit SystemDocumentWriter(platform::DocConverter& converter, std::string scratchFolder = {});

  // html: the page of htmlWrap; rtf, doc, docx: the converter; pdf, pptx, xlsx: Kestro's own.
  // md, txt, csv and json are the tool's own plain writes and are written here as text too.
  QCoro::Task<std::optional<std::string>> write(DocumentFormat format, std::string content, std::string path,
                                                std::optional<std::string> title) override;

  // The content as a whole page: unchanged when it already is one; an HTML fragment (a "<" start
  // with a section, style or div) in a short page; otherwise Markdown rendered, with the title
  // as its first heading unless it starts with "#".
  static std::string htmlWrap(std::string_view content, const std::optional<std::string>& title);
  // The PDF's bytes: the title and the Markdown body set on US Letter pages.
  static std::string pdfBytes(std::string_view content, const std::optional<std::string>& title);
  // These write a new file at `path`; the failure's message, or nothing.
  static std::optional<std::string> writeText(std::string_view text, const std::string& path);
  static std::optional<std::string> writePDF(std::string_view content, const std::string& path,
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
