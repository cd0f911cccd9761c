#pragma once
// The formats create_document writes; the raw value is the file extension.

#include <optional>
#include <string_view>
#include <vector>

namespace kestro {

enum class DocumentFormat { md, txt, html, csv, json, rtf, doc, docx, pdf, pptx, xlsx };

// In this order: md, txt, html, csv, json, rtf, doc, docx, pdf, pptx, xlsx.
const std::vector<DocumentFormat>& allDocumentFormats();
std::string_view rawValue(DocumentFormat format);
// An exact, case-sensitive raw value.
std::optional<DocumentFormat> documentFormatFromRaw(std::string_view raw);

}  // namespace kestro
