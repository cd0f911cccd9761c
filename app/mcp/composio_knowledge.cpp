/*
 * Loads the learnt tool memory from one file and queues later rewrites of it. The shared memory is
 * restored once, before memory() first hands it out, and the outcome decides writable_: saves stop
 * only when a bad file could be neither used nor moved aside.
 */
#include "app/mcp/composio_knowledge.h"

#include <chrono>
#include <mutex>

#include "app/logs/receipt_log.h"
#include "app/base/serial_queue.h"
#include "core/fs/atomic_file.h"
#include "core/fs/store_file.h"
#include "core/mcp/composio_tool_memory.h"

namespace kestro {

ComposioKnowledgeFile::Restored ComposioKnowledgeFile::restore(ComposioToolMemory& memory) {
  constexpr std::string_view store = "connected-app knowledge";
  fs::StoreLoad load = fs::loadStoreFile(path_, store, maxFileBytes);
  switch (load.status) {
    case fs::StoreLoad::Status::missing:
      return Restored::noFile;
    case fs::StoreLoad::Status::setAside:
      // The path is free again, so writable_ stays true and later saves start a new file.
      return Restored::movedAside;
    case fs::StoreLoad::Status::kept:
      writable_ = false;
      return Restored::damaged;
    case fs::StoreLoad::Status::content:
      break;
  }
  if (memory.restore(load.bytes)) return Restored::decoded;
  if (fs::setAsideDamaged(path_, store, "the file is not the knowledge Kestro writes")) return Restored::movedAside;
  writable_ = false;
  return Restored::damaged;
}

void ComposioKnowledgeFile::save(const ComposioToolMemory& memory) {
  if (!writable_) return;  // never over a file that could be neither read nor moved aside
  // The snapshot is taken on the calling thread and moved into the job with a copy of the path, so
  // the job touches neither the memory nor this object.
  std::optional<std::string> snapshot = memory.snapshotJSON();
  if (!snapshot) return;
  queue_.async([path = path_, bytes = std::move(*snapshot)] {
    (void)fs::writeAtomically(path, bytes, fs::FileMode::Private);  // a failed write keeps the old file
  });
}

void ComposioKnowledgeFile::waitForWrites() { queue_.barrier(); }

namespace ComposioKnowledge {

ComposioKnowledgeFile& file() {
  static SerialQueue* queue = new SerialQueue("kestro.composio-knowledge");
  static ComposioKnowledgeFile* knowledge = new ComposioKnowledgeFile(ReceiptLog::supportDir() / fileName, *queue);
  return *knowledge;
}

ComposioToolMemory& memory() {
  static std::once_flag restored;
  std::call_once(restored, [] { file().restore(ComposioToolMemory::shared()); });
  return ComposioToolMemory::shared();
}

// Going through memory() forces the restore first; saving an unrestored memory would replace what
// the file holds.
void save() { file().save(memory()); }

}  // namespace ComposioKnowledge
}  // namespace kestro
