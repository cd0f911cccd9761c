/*
 * Maps document formats to their extension text and back, with one ordered list of formats that
 * the reverse lookup walks.
 */
#include "core/documents/document_format.h"

namespace kestro {

const std::vector<DocumentFormat>& allDocumentFormats() {
  // Built once, on the first call, so the returned reference stays valid afterwards. A format left
  // out of this list can't be found by documentFormatFromRaw, even when rawValue has a text for
  // it.
  static const std::vector<DocumentFormat> all{DocumentFormat::md,  DocumentFormat::txt,  DocumentFormat::html,
                                               DocumentFormat::csv, DocumentFormat::json, DocumentFormat::rtf,
                                               DocumentFormat::doc, DocumentFormat::docx, DocumentFormat::pdf,
                                               DocumentFormat::pptx, DocumentFormat::xlsx};
  return all;
}

std::string_view rawValue(DocumentFormat format) {
  switch (format) {
    case DocumentFormat::md: return "md";
    case DocumentFormat::txt: return "txt";
    case DocumentFormat::html: return "html";
    case DocumentFormat::csv: return "csv";
    case DocumentFormat::json: return "json";
    case DocumentFormat::rtf: return "rtf";
    case DocumentFormat::doc: return "doc";
    case DocumentFormat::docx: return "docx";
    case DocumentFormat::pdf: return "pdf";
    case DocumentFormat::pptx: return "pptx";
    case DocumentFormat::xlsx: return "xlsx";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "md";
}

std::optional<DocumentFormat> documentFormatFromRaw(std::string_view raw) {
  for (const DocumentFormat format : allDocumentFormats()) {
    if (rawValue(format) == raw) return format;
  }
  return std::nullopt;
}

}  // namespace kestro
