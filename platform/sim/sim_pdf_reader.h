#pragma once
// PDF pages a test gives per path; any other path does not open.

#include <map>

#include "platform/pdf_reader.h"

namespace kestro::platform {

class SimPdfReader final : public PdfReader {
 public:
  void setPages(const std::string& path, std::vector<std::string> pages) { pages_[path] = std::move(pages); }
  std::optional<int> pageCount(const std::string& path) override;
  std::optional<std::vector<std::string>> pageTexts(const std::string& path, int maxPages = -1) override;

 private:
  std::map<std::string, std::vector<std::string>> pages_;
};

}  // namespace kestro::platform
