#pragma once
// The files the assistant made while the program runs (documents written by create_document,
// files the language-model service saved from the model's code container). open_url,
// deliver_document and read_document accept these and no others. Never cleared; safe from any
// thread.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kestro {

class CreatedDocuments {
 public:
  static CreatedDocuments& shared();

  // Records the file's lexically standardised path as created, and as the most recent one.
  void markCreated(const std::string& path);
  // Whether the assistant created the file at that path (lexically standardised first).
  bool isCreated(const std::string& path) const;
  // The most recent file, when it still exists.
  std::optional<std::string> lastCreated() const;
  // The path named by a "file://" address (scheme in any case, percent-encoding decoded), when
  // the assistant created that file; absent otherwise.
  std::optional<std::string> sessionCreatedFile(std::string_view rawURL) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> paths_;
  std::optional<std::string> mostRecent_;
};

}  // namespace kestro
