#pragma once
// What the overnight planning offered each morning and what became of each offer, kept in
// "morning-offers.json" in the support folder, so that an item is not offered again while its
// offer is remembered and a topic the user keeps passing over stops being proposed.
//
// The program holds one log per file: `open` answers the log already open on that file (read
// from the file when the first user opens it), so that planning, the presenter and the
// application's card actions change one list. A planning run that waits minutes for its model
// reply therefore records its cards without undoing the marks the presenter made meanwhile.
// Every operation takes the log's lock; the file is rewritten whole after a change, outside the
// lock, newest copy last. A file that cannot be used is moved aside before the log starts empty.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/proactive/morning_draft_item.h"
#include "core/proactive/ordered_file_writer.h"

namespace kestro {

class MorningOfferLog {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  struct Offer {
    static constexpr const char* statusOffered = "offered";
    static constexpr const char* statusPresented = "presented";
    static constexpr const char* statusOpened = "opened";
    static constexpr const char* statusDismissed = "dismissed";
    static constexpr const char* statusCompleted = "completed";
    static constexpr const char* statusFailed = "failed";

    std::string title;
    std::string dedupeKey;
    TimePoint offeredAt{};
    std::string taskPrompt;
    std::vector<std::string> topicTokens;  // sorted
    std::string status;
    friend bool operator==(const Offer&, const Offer&) = default;
  };

  static constexpr int retentionDays = 14;
  static constexpr int plannedOnlyRetentionDays = 3;
  static constexpr int terminalRetentionDays = 90;
  static constexpr int topicBanAfterOffers = 3;
  static constexpr int topicBanDays = 30;
  static constexpr std::size_t maxEntries = 160;
  static constexpr const char* fileName = "morning-offers.json";

  // supportFolder()/"morning-offers.json".
  static std::filesystem::path defaultFileURL();
  // The program's log on that file, pruned at `now` (nothing written).
  static std::shared_ptr<MorningOfferLog> open(const std::filesystem::path& fileURL, TimePoint now);

  // A log of its own on the file, read from it now. Prefer `open`.
  MorningOfferLog(std::filesystem::path fileURL, TimePoint now);
  MorningOfferLog(const MorningOfferLog&) = delete;
  MorningOfferLog& operator=(const MorningOfferLog&) = delete;

  const std::filesystem::path& fileURL() const { return writer_.path(); }
  std::vector<Offer> offers() const;

  std::set<std::string> recentKeys(TimePoint now) const;
  std::vector<std::set<std::string>> recentTopicSets(TimePoint now) const;
  // Topics offered three times or more, none of them taken up, the latest less than 30 days ago.
  std::vector<std::set<std::string>> bannedTopicSets(TimePoint now) const;
  // "yyyy-MM-dd: title [status] — start of the task prompt", newest first. `zoneId` is the IANA
  // zone of the dates (empty: the system's).
  std::vector<std::string> recentOfferLines(TimePoint now, std::string_view zoneId = {}) const;

  // Records the items whose keys are not held yet as "offered", prunes and writes.
  void record(const std::vector<MorningDraftItem>& items, TimePoint now);
  // "offered" offers of these keys become "presented".
  void markPresented(const std::set<std::string>& keys);
  // Any status on the offers of the key (a terminal one is never turned back to "presented").
  void markOutcome(const std::string& status, const std::string& dedupeKey);
  void removeAll();

  // Live at `now`: younger than its status's window (an offer dated later is live).
  static bool isLive(const Offer& offer, TimePoint now);

 private:
  std::vector<Offer> live(TimePoint now) const;  // lock held
  static std::vector<Offer> prune(std::vector<Offer> offers, TimePoint now);
  void markStatus(const std::string& status, const std::set<std::string>& keys, const std::set<std::string>* onlyFrom);
  void persist();

  mutable std::mutex lock_;
  std::vector<Offer> offers_;
  OrderedFileWriter writer_;
  bool writable_ = true;
};

}  // namespace kestro
