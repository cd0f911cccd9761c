#pragma once
// Session transcripts parked on disk until memory extraction has consumed them: one JSON file
// per session in "pending-extractions" in the support folder. The conversation session rewrites
// its file after every exchange; extraction removes it once the session is consumed; whatever
// is left at the next launch (a quit or crash mid-extraction, a failed extraction) is replayed
// once it is more than two minutes old, and given up a week after its last save if a replay
// has already been tried.
//
// The transcripts are not redacted, so the folder is the user's alone (0700) and every file
// 0600. A file that cannot be read is moved aside (and reported on stderr), never deleted. These
// functions run on the caller's thread; the application serialises its background saves and
// removals on one queue.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory/session_transcript.h"

namespace kestro {

struct PendingExtraction {
  using TimePoint = std::chrono::system_clock::time_point;

  std::string id;  // the session's extraction id; also names the file
  std::optional<TimePoint> startedAt;
  TimePoint savedAt{};  // the age rules measure from here
  SessionTranscript transcript;
  std::optional<int> attemptCount;  // launch replays started; absent until the first
  // The file the record was read from ("x.json"), which may not be the one its id names (a copy
  // under another name): its attempt count is saved there and it is removed from there. Empty
  // for a record not read from a file. Not part of the file's content nor of equality.
  std::string storedAs;

  bool operator==(const PendingExtraction& other) const {
    return id == other.id && startedAt == other.startedAt && savedAt == other.savedAt &&
           transcript == other.transcript && attemptCount == other.attemptCount;
  }
};

namespace PendingExtractionStore {

using TimePoint = std::chrono::system_clock::time_point;

// A record saved this recently (or later) is not replayed.
inline constexpr double staleAfterSeconds = 120;
// A record older than this that has been replayed at least once is deleted instead.
inline constexpr int giveUpAfterDays = 7;
// A record file larger than this is no transcript of ours: it is moved aside unread.
inline constexpr std::uint64_t maxFileBytes = 16 * 1024 * 1024;

// "pending-extractions" in the support folder; creates nothing.
std::filesystem::path defaultDirectory();
// "<id with every / as _>.json"
std::string fileName(std::string_view id);
// The file a record lives in: the one it was read from, else the one its id names.
std::string fileOf(const PendingExtraction& record);

// The file's content: compact, keys sorted, "/" written "\/", dates in whole seconds UTC
// ("2025-03-04T09:15:00Z"); absent members omitted.
std::string encode(const PendingExtraction& record);
// Absent when the text is not such a record. A well-formed date the clock cannot hold (before
// 1678 or after 2261) reads as absent: a record without "savedAt" is no record.
std::optional<PendingExtraction> decode(std::string_view text);

// Writes the record's file now (atomically, 0600) to `fileOf(record)`, creating the folder
// (0700; a symbolic link or anything else in its place is refused, never followed); answers what
// failed.
std::optional<std::string> save(const PendingExtraction& record, const std::filesystem::path& dir);
// Deletes the file of that id ("<id>.json" as fileName names it) now; a missing file or any
// failure is ignored.
void remove(std::string_view id, const std::filesystem::path& dir);
// Every readable record, earliest savedAt first (a stable order for equal times). Only regular
// files ending exactly ".json" are read, never through a link; one that cannot be read, or is
// larger than `maxFileBytes`, is moved aside (and reported on stderr). A missing folder reads as
// empty; a folder that is a symbolic link is refused (reported once) and reads as empty.
std::vector<PendingExtraction> loadAll(const std::filesystem::path& dir);
// At launch: removes what writers that died left in the folder, then answers the records that
// may be replayed now, in loadAll's order: older than 120 seconds, and not both older than 7 days
// and replayed before (those files are deleted).
std::vector<PendingExtraction> drainable(TimePoint now, const std::filesystem::path& dir);

}  // namespace PendingExtractionStore
}  // namespace kestro
