/*
 * Keeps the morning draft cards in memory behind one lock and mirrors them to a JSON file. The
 * constructor loads and prunes them; each change edits the list under the lock, releases it and
 * then calls persist, which takes the lock again for its snapshot. Readers get copies, so nothing
 * they hold changes under them.
 */
#include "core/proactive/morning_draft_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/fs/store_file.h"
#include "core/json/json.h"
#include "core/shell/support_folder.h"

namespace kestro {

namespace {

// Every card of the array, or none when one of them (or the array) cannot be read.
std::optional<std::vector<MorningDraftItem>> decodeCards(const std::string& bytes) {
  const auto parsed = json::parse(bytes);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<MorningDraftItem> items;
  for (const nlohmann::json& element : *parsed) {
    auto item = MorningDraftItem::fromJson(element);
    // One unreadable card rejects the whole array, so a partial list can never be written back
    // over the file.
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
  }
  return items;
}

bool newerFirst(const MorningDraftItem& a, const MorningDraftItem& b) { return a.createdAt > b.createdAt; }

}  // namespace

std::filesystem::path MorningDraftStore::defaultFileURL() { return supportFolder() / fileName; }

MorningDraftStore::MorningDraftStore(std::filesystem::path fileURL, TimePoint now) : writer_(std::move(fileURL)) {
  std::lock_guard lock(lock_);
  fs::StoreLoad load = fs::loadStoreFile(writer_.path(), "morning drafts");
  movedTo_ = load.movedTo;
  writable_ = load.writable;
  // With no content to read the store starts empty; whether it may write was already settled by
  // the load.
  if (load.status != fs::StoreLoad::Status::content) return;
  if (auto items = decodeCards(load.bytes)) {
    items_ = std::move(*items);
    // Only memory is pruned here; the file keeps the old cards until the next change is persisted.
    prune(now);
    return;
  }
  movedTo_ = fs::setAsideDamaged(writer_.path(), "morning drafts", "a card could not be read");
  // If the damaged file could not be moved away, writing stays off so that it is not overwritten.
  // Changes then live in memory only.
  writable_ = movedTo_.has_value();
}

// The caller must hold the lock. Age goes first, and a card exactly at the cutoff stays. Sorting
// happens only when there are still too many, so that the oldest fall off the end. Dismissed cards
// age out too, and their keys with them.
void MorningDraftStore::prune(TimePoint now) {
  const TimePoint cutoff = now - std::chrono::seconds(maxAgeDays * 86'400);
  std::erase_if(items_, [&](const MorningDraftItem& item) { return item.createdAt < cutoff; });
  if (items_.size() > maxItems) {
    std::stable_sort(items_.begin(), items_.end(), newerFirst);
    items_.resize(maxItems);
  }
}

void MorningDraftStore::persist() {
  nlohmann::json array = nlohmann::json::array();
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(lock_);
    if (!writable_) return;
    for (const MorningDraftItem& item : items_) array.push_back(item.toJson());
    // Taken under the same lock as the snapshot, so that number and contents belong to the same
    // moment even when two threads persist at once.
    generation = writer_.nextGeneration();
  }
  // The file is written after the lock is released, so readers do not wait for the disk.
  writer_.write(generation, array);
}

std::vector<MorningDraftItem> MorningDraftStore::liveItems() const {
  std::vector<MorningDraftItem> live;
  {
    std::lock_guard lock(lock_);
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(live), [](const auto& item) { return item.isLive(); });
  }
  std::stable_sort(live.begin(), live.end(), newerFirst);
  return live;
}

std::vector<MorningDraftItem> MorningDraftStore::allItems() const {
  std::lock_guard lock(lock_);
  return items_;
}

std::optional<MorningDraftItem> MorningDraftStore::item(const std::string& id) const {
  std::lock_guard lock(lock_);
  for (const MorningDraftItem& item : items_)
    if (item.id == id) return item;
  return std::nullopt;
}

std::set<std::string> MorningDraftStore::dismissedKeys() const {
  std::lock_guard lock(lock_);
  std::set<std::string> keys;
  for (const MorningDraftItem& item : items_)
    if (item.status == MorningDraftItem::Status::dismissed) keys.insert(item.dedupeKey);
  return keys;
}

void MorningDraftStore::replaceLatest(std::vector<MorningDraftItem> items, TimePoint now) {
  {
    std::lock_guard lock(lock_);
    // Dismissed cards outlive the replacement so that dismissedKeys still reports them; opened and
    // live ones go.
    std::erase_if(items_, [](const MorningDraftItem& item) { return item.status != MorningDraftItem::Status::dismissed; });
    for (MorningDraftItem& item : items) items_.push_back(std::move(item));
    prune(now);
  }
  persist();
}

// The transform runs with the lock held, so it should be quick and must not call back into the
// store. An unknown id changes nothing and writes nothing.
void MorningDraftStore::update(const std::string& id,
                               const std::function<MorningDraftItem(const MorningDraftItem&)>& transform) {
  {
    std::lock_guard lock(lock_);
    auto it = std::find_if(items_.begin(), items_.end(), [&](const MorningDraftItem& item) { return item.id == id; });
    if (it == items_.end()) return;
    *it = transform(*it);
  }
  persist();
}

void MorningDraftStore::markOpened(const std::string& id) {
  update(id, [](const MorningDraftItem& item) { return item.withStatus(MorningDraftItem::Status::opened); });
}

void MorningDraftStore::markDismissed(const std::string& id) {
  update(id, [](const MorningDraftItem& item) { return item.withStatus(MorningDraftItem::Status::dismissed); });
}

// Clears dismissed cards as well, so dismissedKeys is empty afterwards.
void MorningDraftStore::removeAll() {
  {
    std::lock_guard lock(lock_);
    items_.clear();
  }
  persist();
}

}  // namespace kestro
