/*
 * Wraps each save, removal and wait as work for the one serial queue that queue() creates at first
 * use. The asynchronous closures own their record, id and directory, since they may run after the
 * caller has returned.
 */
#include "app/memory/pending_extraction_queue.h"

#include "app/base/serial_queue.h"

namespace kestro::PendingExtractionQueue {

SerialQueue& queue() {
  // Never destroyed: the quit path may still save while static destructors run.
  static auto* shared = new SerialQueue(kLabel);
  return *shared;
}

void saveAsync(PendingExtraction record, std::filesystem::path dir) {
  queue().async([record = std::move(record), dir = std::move(dir)] { PendingExtractionStore::save(record, dir); });
}

void saveNow(PendingExtraction record, std::filesystem::path dir) {
  // Capturing by reference is enough here, because the caller waits and its arguments outlive the
  // closure.
  queue().sync([&] { PendingExtractionStore::save(record, dir); });
}

void removeAsync(std::string id, std::filesystem::path dir) {
  queue().async([id = std::move(id), dir = std::move(dir)] { PendingExtractionStore::remove(id, dir); });
}

void barrier() { queue().barrier(); }

}  // namespace kestro::PendingExtractionQueue
