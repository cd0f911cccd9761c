#pragma once
// The PDFs each process has open, as a test sets them.

#include <map>

#include "platform/open_documents.h"

namespace kestro::platform {

class SimOpenDocuments final : public OpenDocuments {
 public:
  void set(std::int64_t pid, std::vector<std::string> paths) { files_[pid] = std::move(paths); }
  std::vector<std::string> pdfFiles(std::int64_t pid) override {
    ++asked_;
    const auto it = files_.find(pid);
    return it == files_.end() ? std::vector<std::string>{} : it->second;
  }
  int askedCount() const { return asked_; }

 private:
  std::map<std::int64_t, std::vector<std::string>> files_;
  int asked_ = 0;
};

}  // namespace kestro::platform
