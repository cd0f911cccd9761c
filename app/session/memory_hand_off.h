#pragma once
// What the session hands to long-term memory: while a session runs, a snapshot of its
// transcript after every exchange (so a session cut off by a crash or a quit is still learnt
// from at the next launch), and when it ends, the transcript to extract from or the snapshot to
// drop. The session never waits for it except when quitting.

#include <string>

#include "core/memory/pending_extraction_store.h"

namespace kestro {

class MemoryHandOff {
 public:
  virtual ~MemoryHandOff() = default;
  // Memory and its extraction are both switched on.
  virtual bool extractionEnabled() const = 0;
  // Writes the snapshot (one file per id) in the background, in call order.
  virtual void saveAsync(PendingExtraction pending) = 0;
  // Writes it before returning.
  virtual void saveNow(PendingExtraction pending) = 0;
  // Deletes the snapshot of that id in the background; nothing when there is none.
  virtual void removeAsync(std::string id) = 0;
  // Starts extraction from a finished session; it settles the snapshot of the same id. Returns
  // at once.
  virtual void extractAndCommit(PendingExtraction finished) = 0;
};

}  // namespace kestro
