/*
 * Turns a JSON value into text, then replaces the store's file under a lock if the copy is the
 * newest so far.
 */
#include "core/proactive/ordered_file_writer.h"

#include <nlohmann/json.hpp>

#include "core/fs/atomic_file.h"

namespace kestro {

std::string prettyJson(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void OrderedFileWriter::write(std::uint64_t generation, const nlohmann::json& value) {
  const std::string bytes = prettyJson(value);
  std::lock_guard lock(writeMutex_);
  if (generation <= written_) return;
  // Recorded before writing, so even after a failed write an older copy stays out.
  written_ = generation;
  fs::writeAtomically(path_, bytes, fs::FileMode::Private);
}

}  // namespace kestro
