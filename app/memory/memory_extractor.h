#pragma once
// Memory is written after each session: the model reads the redacted transcript with the facts
// already stored and answers with a memory patch, which the store validates and applies. One
// "memory_write" receipt records each outcome; the session's pending-extraction file is removed
// once the session is consumed and kept after any failure, for the replay at the next launch.
//
// The model is corrected in two narrow cases: an unreadable reply or a passing service failure
// is asked once more after 2 seconds; a patch the validator rejects as a whole is sent back once
// with the complaint. So one extraction makes at most three model calls.
//
// Lives on the main thread with the model service; the database and file work runs on worker
// threads. Never fails: every outcome is a receipt.

#include <QCoro/QCoroTask>

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/memory/memory_store.h"
#include "core/memory/pending_extraction_store.h"
#include "core/memory/session_transcript.h"

namespace kestro {

class LLMCompletionService;
class Scheduler;
class UserDefaults;

class MemoryExtractor {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  static constexpr std::string_view kModel = "claude-sonnet-5";
  static constexpr int kMaxOutputTokens = 2048;
  static constexpr std::string_view kEffort = "low";
  static constexpr double kMaxWaitSeconds = 300;
  static constexpr double kPollIntervalSeconds = 5;
  static constexpr double kRetryPauseSeconds = 2;

  struct Dependencies {
    LLMCompletionService& llm;
    Scheduler& scheduler;    // the pause before the one retry
    UserDefaults& defaults;  // the memory switches and the diagnostics switch
    std::filesystem::path databaseURL = MemoryStore::defaultDatabaseURL();
    std::filesystem::path pendingDirectory = PendingExtractionStore::defaultDirectory();
    MemoryStoreOptions storeOptions;
    // The current time of the launch replay's age rules; the system clock when empty.
    std::function<TimePoint()> now;
  };

  explicit MemoryExtractor(Dependencies dependencies);

  // One whole extraction of a finished session. `pendingID` names its pending file, removed
  // when the session is consumed (stored, nothing to store, trivial, or extraction off).
  QCoro::Task<void> extractAndCommit(SessionTranscript transcript, std::optional<TimePoint> sessionStartedAt,
                                     std::optional<std::string> pendingID);
  // The same extraction, left to go on by itself (a session's end does not wait for it). The
  // extractor holds it until it ends: one still waiting on the model when the program quits
  // stays where it stands, held rather than orphaned, and its pending file is kept for the
  // replay at the next launch.
  void start(SessionTranscript transcript, std::optional<TimePoint> sessionStartedAt,
             std::optional<std::string> pendingID);
  // The started extractions that have not ended.
  std::size_t running() const { return running_->size(); }
  // Replays the pending extractions earlier runs left behind, oldest first, one after the
  // other; each record's attempt count is raised on disk before its extraction starts.
  QCoro::Task<void> drainPendingAtLaunch();

 private:
  using Running = std::map<std::uint64_t, QCoro::Task<void>>;
  static QCoro::Task<void> held(QCoro::Task<void> extraction, std::weak_ptr<Running> running, std::uint64_t key);

  Dependencies deps_;
  // Shared only so that an extraction ending after its extractor has gone finds it gone.
  std::shared_ptr<Running> running_ = std::make_shared<Running>();
  std::uint64_t nextKey_ = 0;
};

}  // namespace kestro
