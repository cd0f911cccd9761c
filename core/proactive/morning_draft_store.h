#pragma once
// The one persisted list of morning draft cards, "morning-drafts.json" in the support folder,
// shared by the overnight planning (a worker thread), the presenter and the application's own
// card actions (the main thread). Every operation takes the store's lock for its whole read or
// change and hands back copies; the file is rewritten whole after every change, outside the
// lock, newest copy last.
//
// The file is read once, at creation. A missing file starts an empty store and nothing is
// written until the first change. A file that cannot be used (one bad card refuses it all, as
// does an unreadable or odd file) is moved aside ("<name>.damaged-<stamp>", said on standard
// error) before the store starts empty, so that the next change cannot overwrite the dismissed
// cards and their topics it held; one that cannot even be moved is left alone and never written
// over (the cards then live in memory only).

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/proactive/morning_draft_item.h"
#include "core/proactive/ordered_file_writer.h"

namespace kestro {

class MorningDraftStore {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  static constexpr int maxAgeDays = 3;
  static constexpr std::size_t maxItems = 24;
  static constexpr const char* fileName = "morning-drafts.json";

  // supportFolder()/"morning-drafts.json".
  static std::filesystem::path defaultFileURL();

  MorningDraftStore(std::filesystem::path fileURL, TimePoint now);
  MorningDraftStore(const MorningDraftStore&) = delete;
  MorningDraftStore& operator=(const MorningDraftStore&) = delete;

  const std::filesystem::path& fileURL() const { return writer_.path(); }
  // Where an unusable file was moved at creation, if it was.
  const std::optional<std::filesystem::path>& damagedFileMovedTo() const { return movedTo_; }

  // Ready, suggestion and failed cards, newest first (equal times in stored order).
  std::vector<MorningDraftItem> liveItems() const;
  std::vector<MorningDraftItem> allItems() const;
  std::optional<MorningDraftItem> item(const std::string& id) const;
  // The dedupe keys of the dismissed cards.
  std::set<std::string> dismissedKeys() const;

  // A new night's batch: the dismissed cards stay (in stored order), everything else of earlier
  // nights goes, the batch is appended, then the list is pruned and written.
  void replaceLatest(std::vector<MorningDraftItem> items, TimePoint now);
  // Replaces the first card with that id by the transform's result and writes; an unknown id
  // changes and writes nothing. The transform runs under the lock: it must not call the store.
  void update(const std::string& id, const std::function<MorningDraftItem(const MorningDraftItem&)>& transform);
  void markOpened(const std::string& id);
  void markDismissed(const std::string& id);
  void removeAll();

 private:
  void prune(TimePoint now);  // lock held
  void persist();

  mutable std::mutex lock_;
  std::vector<MorningDraftItem> items_;
  OrderedFileWriter writer_;
  bool writable_ = true;
  std::optional<std::filesystem::path> movedTo_;
};

}  // namespace kestro
