/*
 * Looks documents up by path; nullopt means an unknown path, while a known document without pages
 * gives 0 or an empty list.
 */
#include "platform/sim/sim_pdf_reader.h"

namespace kestro::platform {

std::optional<int> SimPdfReader::pageCount(const std::string& path) {
  const auto it = pages_.find(path);
  if (it == pages_.end()) return std::nullopt;
  return static_cast<int>(it->second.size());
}

std::optional<std::vector<std::string>> SimPdfReader::pageTexts(const std::string& path, int maxPages) {
  const auto it = pages_.find(path);
  if (it == pages_.end()) return std::nullopt;
  std::vector<std::string> pages = it->second;
  // A negative maxPages sets no limit, and 0 returns no pages.
  if (maxPages >= 0 && pages.size() > static_cast<std::size_t>(maxPages)) pages.resize(static_cast<std::size_t>(maxPages));
  return pages;
}

}  // namespace kestro::platform
