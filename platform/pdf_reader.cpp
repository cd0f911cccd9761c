/*
 * Tells whether a PDF holds text: pageTexts gathers the pages, then the first one not blank
 * settles it.
 */
#include "platform/pdf_reader.h"

#include "core/text/text.h"

namespace kestro::platform {

bool PdfReader::isTextPdf(const std::string& path) {
  const std::optional<std::vector<std::string>> pages = pageTexts(path);
  if (!pages) return false;
  for (const std::string& page : *pages)
    if (!text::isBlank(page)) return true;
  return false;
}

}  // namespace kestro::platform
