#pragma once
// Reads the text layer of a PDF file: its page count and the text of each page. A file that does
// not open as a PDF (damaged, not a PDF, locked by a password) reads as nothing.
//
// Linux: poppler-cpp. The sim answers the pages a test gave it per path.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro::platform {

class PdfReader {
 public:
  virtual ~PdfReader() = default;
  virtual std::optional<int> pageCount(const std::string& path) = 0;
  // The text of each page in order (at most `maxPages` of them; -1: all), UTF-8.
  virtual std::optional<std::vector<std::string>> pageTexts(const std::string& path, int maxPages = -1) = 0;
  // True when some page has text that is not only white space: a PDF made from text rather than
  // from scans.
  bool isTextPdf(const std::string& path);
};

std::unique_ptr<PdfReader> makePopplerPdfReader();

}  // namespace kestro::platform
