#pragma once
// PDFs for tests that never parse one: documents are known by their bytes, each a list of page
// texts. Bytes the test did not add do not open.
//
//   SimPdfReader pdfs;
//   pdfs.add("%PDF-sim report", {"Page one text", "Page two"});

#include <map>
#include <string>
#include <vector>

#include "platform/pdf_reader.h"

namespace kestro::platform {

class SimPdfReader final : public PdfReader {
 public:
  void add(std::string bytes, std::vector<std::string> pages) { documents_[std::move(bytes)] = std::move(pages); }

  std::optional<int> pageCount(std::string_view bytes) override {
    const auto it = documents_.find(std::string(bytes));
    if (it == documents_.end()) return std::nullopt;
    return static_cast<int>(it->second.size());
  }
  std::optional<std::string> pageText(std::string_view bytes, int page) override {
    const auto it = documents_.find(std::string(bytes));
    if (it == documents_.end() || page < 0 || page >= static_cast<int>(it->second.size())) return std::nullopt;
    return it->second[static_cast<std::size_t>(page)];
  }
  std::optional<std::vector<std::string>> pageTexts(std::string_view bytes, int maxPages = -1) override {
    const auto it = documents_.find(std::string(bytes));
    if (it == documents_.end()) return std::nullopt;
    std::vector<std::string> pages = it->second;
    if (maxPages >= 0 && pages.size() > static_cast<std::size_t>(maxPages)) pages.resize(static_cast<std::size_t>(maxPages));
    return pages;
  }
  bool isTextPdf(std::string_view bytes) override {
    const auto it = documents_.find(std::string(bytes));
    if (it == documents_.end()) return false;
    for (const std::string& page : it->second)
      if (page.find_first_not_of(" \t\r\n") != std::string::npos) return true;
    return false;
  }

 private:
  std::map<std::string, std::vector<std::string>> documents_;
};

}  // namespace kestro::platform
