#include "app/session/session_memory_hand_off.h"

#include "app/memory/memory_extractor.h"
#include "app/memory/memory_feature_flags.h"
#include "app/memory/pending_extraction_queue.h"

namespace kestro {

SessionMemoryHandOff::SessionMemoryHandOff(UserDefaults& defaults, MemoryExtractor& extractor,
                                           std::filesystem::path pendingDirectory)
    : defaults_(defaults), extractor_(extractor), pendingDirectory_(std::move(pendingDirectory)) {}

bool SessionMemoryHandOff::extractionEnabled() const { return MemoryFeatureFlags::extractionEnabled(defaults_); }

void SessionMemoryHandOff::saveAsync(PendingExtraction pending) {
  PendingExtractionQueue::saveAsync(std::move(pending), pendingDirectory_);
}

void SessionMemoryHandOff::saveNow(PendingExtraction pending) {
  PendingExtractionQueue::saveNow(std::move(pending), pendingDirectory_);
}

void SessionMemoryHandOff::removeAsync(std::string id) {
  PendingExtractionQueue::removeAsync(std::move(id), pendingDirectory_);
}

void SessionMemoryHandOff::extractAndCommit(PendingExtraction finished) {
  extractor_.start(std::move(finished.transcript), finished.startedAt, std::move(finished.id));
}

}  // namespace kestro
