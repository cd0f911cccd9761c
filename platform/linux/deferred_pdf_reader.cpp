// The system's PDF reader: poppler, in the PDF text module (libkestro_pdf_text.so), loaded the
// first time a PDF is read. When the module cannot be loaded, no bytes open as a PDF.

#include "platform/backend_module.h"
#include "platform/pdf_reader.h"

namespace kestro::platform {

namespace {

// One reader for the whole program, made on first use: its calls keep no state and may run on
// any thread at once.
PdfReader* poppler() {
  static PdfReader* const reader = []() -> PdfReader* {
    const auto make = backendModuleEntry<PdfReader*()>("libkestro_pdf_text.so", "kestro_make_pdf_reader");
    return make ? make() : nullptr;
  }();
  return reader;
}

class DeferredPdfReader final : public PdfReader {
 public:
  std::optional<int> pageCount(std::string_view bytes) override {
    PdfReader* reader = poppler();
    return reader ? reader->pageCount(bytes) : std::nullopt;
  }
  std::optional<std::string> pageText(std::string_view bytes, int page) override {
    PdfReader* reader = poppler();
    return reader ? reader->pageText(bytes, page) : std::nullopt;
  }
  std::optional<std::vector<std::string>> pageTexts(std::string_view bytes, int maxPages) override {
    PdfReader* reader = poppler();
    return reader ? reader->pageTexts(bytes, maxPages) : std::nullopt;
  }
  bool isTextPdf(std::string_view bytes) override {
    PdfReader* reader = poppler();
    return reader && reader->isTextPdf(bytes);
  }
};

}  // namespace

std::unique_ptr<PdfReader> makeSystemPdfReader() { return std::make_unique<DeferredPdfReader>(); }

}  // namespace kestro::platform
