#pragma once
// The one serial queue ("kestro.pending-extraction") on which the application saves and removes
// pending-extraction files in the background, in call order: a later save of a session's record
// is never overtaken by an earlier one, and a removal queued after a save runs after it. The
// conversation session saves after every exchange without waiting for the disk.

#include <filesystem>
#include <string>

#include "core/memory/pending_extraction_store.h"

namespace kestro {

class SerialQueue;

namespace PendingExtractionQueue {

inline constexpr const char* kLabel = "kestro.pending-extraction";

SerialQueue& queue();

// Queues a save and returns at once; a failed save is dropped (the previous file stays).
void saveAsync(PendingExtraction record, std::filesystem::path dir = PendingExtractionStore::defaultDirectory());
// Saves on the queue and returns once it (and everything queued before it) has run: the quit
// path. Not from the queue itself.
void saveNow(PendingExtraction record, std::filesystem::path dir = PendingExtractionStore::defaultDirectory());
// Queues a removal and returns at once.
void removeAsync(std::string id, std::filesystem::path dir = PendingExtractionStore::defaultDirectory());
// Returns once everything queued before the call has run.
void barrier();

}  // namespace PendingExtractionQueue
}  // namespace kestro
