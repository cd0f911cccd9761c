#include "app/mcp/composio_knowledge.h"

#include <chrono>
#include <iostream>
#include <mutex>

#include "app/logs/receipt_log.h"
#include "app/base/serial_queue.h"
#include "core/fs/atomic_file.h"
#include "core/mcp/composio_tool_memory.h"

namespace kestro {

ComposioKnowledgeFile::Restored ComposioKnowledgeFile::restore(ComposioToolMemory& memory) const {
  const std::optional<std::string> bytes = fs::readFile(path_);
  if (!bytes) return Restored::noFile;
  if (memory.restore(*bytes)) return Restored::decoded;
  const std::optional<std::filesystem::path> aside = fs::moveAside(path_, std::chrono::system_clock::now());
  if (!aside) {
    std::cerr << "Composio: " << path_.string() << " can't be read and couldn't be moved aside." << std::endl;
    return Restored::damaged;
  }
  std::cerr << "Composio: moved the unreadable " << path_.string() << " aside to " << aside->string() << std::endl;
  return Restored::movedAside;
}

void ComposioKnowledgeFile::save(const ComposioToolMemory& memory) {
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

void save() { file().save(memory()); }

}  // namespace ComposioKnowledge
}  // namespace kestro
