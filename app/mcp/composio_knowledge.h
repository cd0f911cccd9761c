#pragma once
// What the assistant learnt about the integration service's tools (the process-wide
// `ComposioToolMemory`) kept across launches in "composio-knowledge.json" in the support folder.
// The file is read once, when the memory is first used through `ComposioKnowledge::memory()`,
// and rewritten by `save()` after longer agent work; writes run one after another on the serial
// queue "kestro.composio-knowledge", each replacing the file atomically (mode 0600), so the last
// save wins and a crash never leaves half a file.
//
// The file is read by the rules every store follows: a file that does not decode, is not a
// regular file, may not be read or is larger than `maxFileBytes` is moved aside
// ("<name>.damaged-<stamp>", said on standard error) and the memory starts empty; what can be
// neither read nor moved is kept as it is, reported, and never written over (the memory then
// lives in memory only).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kestro {

class ComposioToolMemory;
class SerialQueue;

class ComposioKnowledgeFile {
 public:
  enum class Restored { noFile, decoded, movedAside, damaged };

  // Far more than 40 slugs, 5 links and 16 schema texts of 2,500 characters take.
  static constexpr std::uint64_t maxFileBytes = 1024 * 1024;

  // `queue` must outlive the file.
  ComposioKnowledgeFile(std::filesystem::path path, SerialQueue& queue) : path_(std::move(path)), queue_(queue) {}

  const std::filesystem::path& path() const { return path_; }
  // Reads the file into the memory. `damaged`: it could not be used nor moved aside; saves then
  // leave it as it is.
  Restored restore(ComposioToolMemory& memory);
  // Queues a write of the memory's snapshot and returns at once; a failed write keeps the old file.
  void save(const ComposioToolMemory& memory);
  // Returns when every save queued before has been written.
  void waitForWrites();

 private:
  std::filesystem::path path_;
  SerialQueue& queue_;
  std::atomic<bool> writable_{true};
};

namespace ComposioKnowledge {

inline constexpr const char* fileName = "composio-knowledge.json";

// ComposioToolMemory::shared(), restored from the support folder's file on the first call (once
// per process, from any thread).
ComposioToolMemory& memory();
// Saves the shared memory to the support folder's file; never fails to its caller.
void save();
// The support folder's file on the queue "kestro.composio-knowledge".
ComposioKnowledgeFile& file();

}  // namespace ComposioKnowledge
}  // namespace kestro
