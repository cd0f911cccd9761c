// PDF text through poppler-cpp. Each call opens the file afresh, so calls from several threads
// never share a document.

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <mutex>

#include "platform/pdf_reader.h"

namespace kestro::platform {

namespace {

// poppler reports every oddity of a damaged file on stderr; a damaged file is simply unreadable
// here.
void quiet(const std::string&, void*) {}

std::unique_ptr<poppler::document> open(const std::string& path) {
  static std::once_flag silenced;
  std::call_once(silenced, [] { poppler::set_debug_error_function(quiet, nullptr); });
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
  if (!document || document->is_locked()) return nullptr;
  return document;
}

class PopplerPdfReader final : public PdfReader {
 public:
  std::optional<int> pageCount(const std::string& path) override {
    const std::unique_ptr<poppler::document> document = open(path);
    if (!document) return std::nullopt;
    return document->pages();
  }

  std::optional<std::vector<std::string>> pageTexts(const std::string& path, int maxPages) override {
    const std::unique_ptr<poppler::document> document = open(path);
    if (!document) return std::nullopt;
    const int count = maxPages < 0 ? document->pages() : std::min(document->pages(), maxPages);
    std::vector<std::string> pages;
    pages.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const std::unique_ptr<poppler::page> page(document->create_page(i));
      if (!page) {
        pages.emplace_back();
        continue;
      }
      const poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
      pages.emplace_back(utf8.begin(), utf8.end());
    }
    return pages;
  }
};

}  // namespace

std::unique_ptr<PdfReader> makePopplerPdfReader() { return std::make_unique<PopplerPdfReader>(); }

}  // namespace kestro::platform
