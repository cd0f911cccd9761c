#pragma once
// The session's hand-off to long-term memory in the application: the memory switches from the
// preferences, snapshots saved and removed on the pending-extraction queue, and extraction by
// the application's memory extractor.

#include <filesystem>

#include "app/session/memory_hand_off.h"
#include "core/memory/pending_extraction_store.h"

namespace kestro {

class MemoryExtractor;
class UserDefaults;

class SessionMemoryHandOff final : public MemoryHandOff {
 public:
  // Both must outlive the hand-off.
  SessionMemoryHandOff(UserDefaults& defaults, MemoryExtractor& extractor,
                       std::filesystem::path pendingDirectory = PendingExtractionStore::defaultDirectory());

  bool extractionEnabled() const override;
  void saveAsync(PendingExtraction pending) override;
  void saveNow(PendingExtraction pending) override;
  void removeAsync(std::string id) override;
  void extractAndCommit(PendingExtraction finished) override;

 private:
  UserDefaults& defaults_;
  MemoryExtractor& extractor_;
  std::filesystem::path pendingDirectory_;
};

}  // namespace kestro
