#pragma once
// A file search that answers what the test scripted and records every request.

#include "platform/file_search.h"

#include <vector>

namespace kestro::platform {

class SimFileSearch final : public FileSearch {
 public:
  QCoro::Task<FileSearchResult> search(FileSearchRequest request) override {
    requests_.push_back(request);
    FileSearchResult result = next_;
    if (result.totalMatches < result.paths.size()) result.totalMatches = result.paths.size();
    co_return result;
  }
  void setResult(FileSearchResult result) { next_ = std::move(result); }
  const std::vector<FileSearchRequest>& requests() const { return requests_; }

 private:
  FileSearchResult next_;
  std::vector<FileSearchRequest> requests_;
};

}  // namespace kestro::platform
