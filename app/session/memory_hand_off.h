#pragma once
// What the session hands to long-term memory: while a session runs, a snapshot of its
// transcript after every exchange (so a session cut off by a crash or a quit is still learnt
// from at the next launch), and when it ends, the transcript to extract from or the snapshot to
// drop. The memory side implements it; the session never waits for it except when quitting.

#include <optional>
#include <string>

#include "app/base/clock.h"
#include "core/session/conversation_transcript.h"

namespace kestro {

// One session's pending extraction.
struct PendingTranscript {
  std::string id;
  std::optional<WallTime> startedAt;
  WallTime savedAt;
  ConversationTranscript transcript;
};

class MemoryHandOff {
 public:
  virtual ~MemoryHandOff() = default;
  // Memory and its extraction are both switched on.
  virtual bool extractionEnabled() const = 0;
  // Writes the snapshot (one file per id) on the memory side's own queue.
  virtual void saveAsync(PendingTranscript pending) = 0;
  // Writes it before returning.
  virtual void saveNow(const PendingTranscript& pending) = 0;
  // Deletes the snapshot of that id on the memory side's queue; nothing when there is none.
  virtual void removeAsync(std::string id) = 0;
  // Starts extraction from a finished session; it settles the snapshot of the same id. Returns
  // at once.
  virtual void extractAndCommit(PendingTranscript finished) = 0;
};

}  // namespace kestro
