#pragma once
// What the assistant learnt about the integration service's tools (the process-wide
// `ComposioToolMemory`) kept across launches in "composio-knowledge.json" in the support folder.
// The file is read once, when the memory is first used through `ComposioKnowledge::memory()`,
// and rewritten by `save()` after longer agent work; writes run one after another on the serial
// queue "kestro.composio-knowledge", each replacing the file atomically (mode 0600), so the last
// save wins and a crash never leaves half a file.
//
// A file that exists but does not decode is moved aside ("<name>.damaged-<stamp>", said on
// standard error) instead of being overwritten by the next save; the memory then starts empty.

#include <filesystem>
#include <string>

namespace kestro {

class ComposioToolMemory;
class SerialQueue;

class ComposioKnowledgeFile {
 public:
  enum class Restored { noFile, decoded, movedAside, damaged };

  // `queue` must outlive the file.
  ComposioKnowledgeFile(std::filesystem::path path, SerialQueue& queue) : path_(std::move(path)), queue_(queue) {}

  const std::filesystem::path& path() const { return path_; }
  // Reads the file into the memory. `damaged`: it did not decode and could not be moved aside.
  Restored restore(ComposioToolMemory& memory) const;
  // Queues a write of the memory's snapshot and returns at once; a failed write keeps the old file.
  void save(const ComposioToolMemory& memory);
  // Returns when every save queued before has been written.
  void waitForWrites();

 private:
  std::filesystem::path path_;
  SerialQueue& queue_;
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
