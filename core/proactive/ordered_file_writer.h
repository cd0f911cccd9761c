#pragma once
// The whole-file writes of one store that several threads change: each change numbers its copy
// while it holds the store's lock, and a copy older than one already written is never written
// over it, so the newest change is the one that stays on disk whatever order the threads finish
// in. Writes go through the atomic writer (0600: the cards and offers are personal).

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestro {

class OrderedFileWriter {
 public:
  explicit OrderedFileWriter(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }
  // The number of the copy being taken; call it under the store's lock.
  std::uint64_t nextGeneration() { return ++issued_; }
  // Writes the value pretty-printed with sorted keys unless a newer copy was written already.
  // A failed write is ignored: the store keeps its cards and the next change writes again.
  void write(std::uint64_t generation, const nlohmann::json& value);

 private:
  std::filesystem::path path_;
  std::uint64_t issued_ = 0;  // guarded by the store's lock
  std::mutex writeMutex_;
  std::uint64_t written_ = 0;
};

// Pretty-printed with sorted keys, two-space indents; invalid UTF-8 written as U+FFFD.
std::string prettyJson(const nlohmann::json& value);

}  // namespace kestro
