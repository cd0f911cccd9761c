#pragma once
// Reading PDF files held in memory: whether the bytes open as a PDF, how many pages it has, and
// the text of each page. The document reader and the smart reader stand on it (the reader's
// panel shows and marks PDFs with Qt PDF; this is the text side). Calls keep no state between
// them and may run on any thread at once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::platform {

class PdfReader {
 public:
  virtual ~PdfReader() = default;
  // The number of pages; absent when the bytes do not open as a PDF (not a PDF, damaged, or
  // locked with a password).
  virtual std::optional<int> pageCount(std::string_view bytes) = 0;
  // The text of one page (counted from 0) in reading order; absent when the bytes do not open or
  // there is no such page.
  virtual std::optional<std::string> pageText(std::string_view bytes, int page) = 0;
  // The text of every page in order (the first `maxPages` of them; -1: all), opening the bytes
  // once; absent when they do not open.
  virtual std::optional<std::vector<std::string>> pageTexts(std::string_view bytes, int maxPages = -1) = 0;
  // The bytes open and some page holds text that is not blank (a scan without a text layer does
  // not).
  virtual bool isTextPdf(std::string_view bytes) = 0;
};

// poppler-cpp, loaded the first time a PDF is read.
std::unique_ptr<PdfReader> makeSystemPdfReader();

}  // namespace kestro::platform
