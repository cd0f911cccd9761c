#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "core/text/text.h"
#include "platform/pdf_reader.h"

namespace kestro::platform {

namespace {

class PopplerPdfReader final : public PdfReader {
 public:
  PopplerPdfReader() {
    // Poppler reports every syntax problem of a damaged file on standard error; a file that does
    // not open is answered as absent instead.
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
  }

  std::optional<int> pageCount(std::string_view bytes) override {
    const auto document = open(bytes);
    if (!document) return std::nullopt;
    return document->pages();
  }

  std::optional<std::string> pageText(std::string_view bytes, int page) override {
    const auto document = open(bytes);
    if (!document || page < 0 || page >= document->pages()) return std::nullopt;
    return textOf(*document, page);
  }

  std::optional<std::vector<std::string>> pageTexts(std::string_view bytes, int maxPages) override {
    const auto document = open(bytes);
    if (!document) return std::nullopt;
    const int count = maxPages < 0 ? document->pages() : std::min(document->pages(), maxPages);
    std::vector<std::string> pages;
    pages.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) pages.push_back(textOf(*document, i));
    return pages;
  }

  bool isTextPdf(std::string_view bytes) override {
    const auto document = open(bytes);
    if (!document) return false;
    for (int i = 0; i < document->pages(); ++i)
      if (!text::isBlank(textOf(*document, i))) return true;
    return false;
  }

 private:
  static std::unique_ptr<poppler::document> open(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
    // The document reads the caller's bytes in place for as long as it lives (this call).
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!document || document->is_locked()) return nullptr;
    return document;
  }

  static std::string textOf(const poppler::document& document, int index) {
    const std::unique_ptr<poppler::page> page(document.create_page(index));
    if (!page) return {};
    const poppler::byte_array utf8 = page->text().to_utf8();
    return text::validUtf8(std::string_view(utf8.data(), utf8.size()));
  }
};

}  // namespace

// The PDF text module's entry (deferred_pdf_reader.cpp): a reader owned by the caller.
extern "C" __attribute__((visibility("default"))) PdfReader* kestro_make_pdf_reader() { return new PopplerPdfReader(); }

}  // namespace kestro::platform
