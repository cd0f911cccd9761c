/*
 * Keeps a list of offers in memory, mirrored in a JSON file, and answers what was offered lately
 * and which topics to leave alone. Loading decodes the whole file, then `prune` applies the age
 * windows and the size cap. Queries copy what they need under `lock_` and do not write the file,
 * while `record`, `markStatus` and `removeAll` change `offers_` under the lock, release it and
 * then call `persist`. That release matters because `persist` takes the same non-recursive mutex
 * again. `open` shares one object among callers that name the same path.
 */
#include "core/proactive/morning_offer_log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "core/fs/store_file.h"
#include "core/json/json.h"
#include "core/proactive/morning_planner.h"
#include "core/shell/support_folder.h"
#include "core/text/iso_timestamp.h"
#include "core/text/local_time.h"
#include "core/text/text.h"

namespace kestro {

namespace {

using Offer = MorningOfferLog::Offer;
using Json = nlohmann::json;
constexpr long long kDay = 86'400;
// Limits the prompt part of a line only; the title before it is written in full.
constexpr std::size_t kLinePromptLimit = 110;

// Statuses that a later "presented" mark may not overwrite, see `markStatus`.
bool isTerminal(const std::string& status) {
  return status == Offer::statusOpened || status == Offer::statusDismissed || status == Offer::statusCompleted ||
         status == Offer::statusFailed;
}

// A failed offer counts as taken up, since it lifts a topic ban just as an opened one does. A
// dismissed one is terminal but not an acceptance.
bool isAcceptance(const std::string& status) {
  return status == Offer::statusOpened || status == Offer::statusCompleted || status == Offer::statusFailed;
}

// "offered" and unknown statuses fall through to the shortest window. In seconds the windows are
// 14 days = 1,209,600, 90 days = 7,776,000 and 3 days = 259,200, so a status change can lengthen
// the life of an offer already held.
long long windowSeconds(const std::string& status) {
  if (status == Offer::statusFailed || status == Offer::statusPresented) return MorningOfferLog::retentionDays * kDay;
  if (status == Offer::statusOpened || status == Offer::statusDismissed || status == Offer::statusCompleted)
    return MorningOfferLog::terminalRetentionDays * kDay;
  return MorningOfferLog::plannedOnlyRetentionDays * kDay;
}

// Signed: negative when `later` is in fact the earlier moment, which is what keeps future-dated
// offers live.
double secondsBetween(MorningOfferLog::TimePoint earlier, MorningOfferLog::TimePoint later) {
  return std::chrono::duration<double>(later - earlier).count();
}

// A string member: absent (or null) gives `fallback`, another type refuses the offer.
bool readString(const Json& object, const char* key, std::string& out, const std::optional<std::string>& fallback) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    if (!fallback) return false;
    out = *fallback;
    return true;
  }
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Title, key and time are required; the other members have defaults. The status text is not
// compared with the known ones, so an unfamiliar status is kept as it is.
std::optional<Offer> decodeOffer(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  Offer offer;
  std::string offeredAt;
  if (!readString(object, "title", offer.title, std::nullopt) ||
      !readString(object, "dedupeKey", offer.dedupeKey, std::nullopt) ||
      !readString(object, "offeredAt", offeredAt, std::nullopt) ||
      !readString(object, "taskPrompt", offer.taskPrompt, std::string()) ||
      !readString(object, "status", offer.status, std::string(Offer::statusPresented)))
    return std::nullopt;
  const auto when = parseIsoTimestamp(offeredAt);
  if (!when) return std::nullopt;
  offer.offeredAt = *when;
  if (auto it = object.find("topicTokens"); it != object.end() && !it->is_null()) {
    if (!it->is_array()) return std::nullopt;
    for (const Json& token : *it) {
      if (!token.is_string()) return std::nullopt;
      offer.topicTokens.push_back(token.get<std::string>());
    }
  }
  return offer;
}

// All or nothing: one unreadable element refuses the whole list. The constructor then sets the
// file aside instead of going on with a partial list that the next write would put in its place.
std::optional<std::vector<Offer>> decodeOffers(const std::string& bytes) {
  const auto parsed = json::parse(bytes);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<Offer> offers;
  for (const Json& element : *parsed) {
    auto offer = decodeOffer(element);
    if (!offer) return std::nullopt;
    offers.push_back(std::move(*offer));
  }
  return offers;
}

// Writes all six members, so an offer read without a status has "presented" spelled out after the
// next write.
Json encode(const Offer& offer) {
  return Json{{"title", offer.title},           {"dedupeKey", offer.dedupeKey},
              {"offeredAt", isoTimestamp(offer.offeredAt)}, {"taskPrompt", offer.taskPrompt},
              {"topicTokens", offer.topicTokens}, {"status", offer.status}};
}

// Strict comparison, so offers of the same moment count as equal and a stable sort leaves them in
// list order.
bool newerFirst(const Offer& a, const Offer& b) { return a.offeredAt > b.offeredAt; }

std::string dayText(MorningOfferLog::TimePoint t, std::string_view zoneId) {
  const text::LocalTime local = text::localTime(t, zoneId);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", local.year, local.month, local.day);
  return buffer;
}

}  // namespace

std::filesystem::path MorningOfferLog::defaultFileURL() { return supportFolder() / fileName; }

// The registry holds weak pointers: a log lives as long as some caller keeps it, and after that
// the next `open` reads the file again. Paths are compared as given, without being resolved first.
std::shared_ptr<MorningOfferLog> MorningOfferLog::open(const std::filesystem::path& fileURL, TimePoint now) {
  static std::mutex registryLock;
  static std::map<std::filesystem::path, std::weak_ptr<MorningOfferLog>> registry;
  // Held while a new log is constructed too, so two simultaneous first openings cannot end up with
  // two logs. The order is registry lock first, then the log's own lock.
  std::lock_guard guard(registryLock);
  std::weak_ptr<MorningOfferLog>& slot = registry[fileURL];
  if (auto log = slot.lock()) {
    std::lock_guard lock(log->lock_);
    log->offers_ = prune(std::move(log->offers_), now);
    return log;
  }
  auto log = std::make_shared<MorningOfferLog>(fileURL, now);
  slot = log;
  return log;
}

MorningOfferLog::MorningOfferLog(std::filesystem::path fileURL, TimePoint now) : writer_(std::move(fileURL)) {
  std::lock_guard lock(lock_);
  fs::StoreLoad load = fs::loadStoreFile(writer_.path(), "morning offers");
  writable_ = load.writable;
  // Without content the log starts empty, and `load.writable` alone decides whether later changes
  // reach the file.
  if (load.status != fs::StoreLoad::Status::content) return;
  if (auto offers = decodeOffers(load.bytes)) {
    offers_ = prune(std::move(*offers), now);
    return;
  }
  // If the damaged file could not be moved away, the log works in memory only and `persist` leaves
  // that file untouched.
  writable_ = fs::setAsideDamaged(writer_.path(), "morning offers", "an offer could not be read").has_value();
}

// The end of the window is excluded: an "offered" offer aged 259,199 seconds is live, at 259,200
// it is not.
bool MorningOfferLog::isLive(const Offer& offer, TimePoint now) {
  return secondsBetween(offer.offeredAt, now) < static_cast<double>(windowSeconds(offer.status));
}

// Returns what is held, including offers that have aged out since the last prune.
std::vector<Offer> MorningOfferLog::offers() const {
  std::lock_guard lock(lock_);
  return offers_;
}

// Must not lock by itself: the callers already hold `lock_`, and locking a `std::mutex` twice in
// one thread is undefined behaviour.
std::vector<Offer> MorningOfferLog::live(TimePoint now) const {
  std::vector<Offer> out;
  for (const Offer& offer : offers_)
    if (isLive(offer, now)) out.push_back(offer);
  return out;
}

// Age goes first, so expired offers do not use up places under the cap. Sorting happens only above
// the cap; up to 160 offers keep their order, while 161 come back newest first without the oldest.
std::vector<Offer> MorningOfferLog::prune(std::vector<Offer> offers, TimePoint now) {
  std::erase_if(offers, [&](const Offer& offer) { return !isLive(offer, now); });
  if (offers.size() > maxEntries) {
    std::stable_sort(offers.begin(), offers.end(), newerFirst);
    offers.resize(maxEntries);
  }
  return offers;
}

std::set<std::string> MorningOfferLog::recentKeys(TimePoint now) const {
  std::lock_guard lock(lock_);
  std::set<std::string> keys;
  for (const Offer& offer : live(now)) keys.insert(offer.dedupeKey);
  return keys;
}

std::vector<std::set<std::string>> MorningOfferLog::recentTopicSets(TimePoint now) const {
  std::lock_guard lock(lock_);
  std::vector<std::set<std::string>> sets;
  // Offers without tokens are left out because they overlap with nothing.
  for (const Offer& offer : live(now))
    if (!offer.topicTokens.empty()) sets.emplace_back(offer.topicTokens.begin(), offer.topicTokens.end());
  return sets;
}

// Groups offers greedily in list order: each joins the first cluster it overlaps enough, or founds
// a new one. A cluster keeps its founder's tokens and is not widened, so the list order can affect
// the grouping. It reads the held offers without the age filter, so what `prune` has removed no
// longer counts.
std::vector<std::set<std::string>> MorningOfferLog::bannedTopicSets(TimePoint now) const {
  struct Cluster {
    std::set<std::string> tokens;
    int count = 0;
    TimePoint latest{};
    bool accepted = false;
  };
  std::vector<Cluster> clusters;
  {
    std::lock_guard lock(lock_);
    for (const Offer& offer : offers_) {
      if (offer.topicTokens.empty()) continue;
      const std::set<std::string> tokens(offer.topicTokens.begin(), offer.topicTokens.end());
      auto it = std::find_if(clusters.begin(), clusters.end(), [&](const Cluster& c) {
        return MorningPlanner::topicOverlap(tokens, c.tokens) >= MorningPlanner::sameTopicOverlap;
      });
      if (it == clusters.end()) {
        clusters.push_back({tokens, 1, offer.offeredAt, isAcceptance(offer.status)});
        continue;
      }
      ++it->count;
      it->latest = std::max(it->latest, offer.offeredAt);
      // One acceptance anywhere in the cluster lifts the ban, however many offers were passed
      // over.
      it->accepted = it->accepted || isAcceptance(offer.status);
    }
  }
  std::vector<std::set<std::string>> banned;
  for (const Cluster& c : clusters)
    if (!c.accepted && c.count >= topicBanAfterOffers && secondsBetween(c.latest, now) < topicBanDays * kDay)
      banned.push_back(c.tokens);
  return banned;
}

std::vector<std::string> MorningOfferLog::recentOfferLines(TimePoint now, std::string_view zoneId) const {
  // Only the copy is made under the lock; sorting and zone conversion work on it afterwards,
  // without holding up other callers.
  std::vector<Offer> recent;
  {
    std::lock_guard lock(lock_);
    recent = live(now);
  }
  std::stable_sort(recent.begin(), recent.end(), newerFirst);
  std::vector<std::string> lines;
  for (const Offer& offer : recent) {
    std::string line = dayText(offer.offeredAt, zoneId) + ": " + offer.title + " [" + offer.status + "]";
    if (!offer.taskPrompt.empty()) line += " \u2014 " + text::prefix(offer.taskPrompt, kLinePromptLimit);
    lines.push_back(std::move(line));
  }
  return lines;
}

void MorningOfferLog::record(const std::vector<MorningDraftItem>& items, TimePoint now) {
  {
    std::lock_guard lock(lock_);
    // Taken from the list before pruning, so an expired offer still held blocks its key during
    // this call and is dropped at the end of it.
    std::set<std::string> held;
    for (const Offer& offer : offers_) held.insert(offer.dedupeKey);
    std::vector<Offer> all = offers_;
    for (const MorningDraftItem& item : items) {
      if (held.count(item.dedupeKey)) continue;
      const std::set<std::string> tokens = MorningPlanner::topicTokens(item.title, item.taskPrompt);
      // Positional initialisation: the values must follow the field order of `Offer`. The tokens
      // come from a `std::set`, which is what makes them sorted.
      all.push_back({item.title, item.dedupeKey, now, item.taskPrompt, {tokens.begin(), tokens.end()},
                     Offer::statusOffered});
    }
    offers_ = prune(std::move(all), now);
  }
  persist();
}

// Changes every held offer with a matching key, as several may share one. A null `onlyFrom` means
// any present status. The file is not rewritten when nothing matched.
void MorningOfferLog::markStatus(const std::string& status, const std::set<std::string>& keys,
                                 const std::set<std::string>* onlyFrom) {
  bool changed = false;
  {
    std::lock_guard lock(lock_);
    if (offers_.empty()) return;
    for (Offer& offer : offers_) {
      if (!keys.count(offer.dedupeKey)) continue;
      if (onlyFrom && !onlyFrom->count(offer.status)) continue;
      if (status == Offer::statusPresented && isTerminal(offer.status)) continue;
      offer.status = status;
      changed = true;
    }
  }
  if (changed) persist();
}

void MorningOfferLog::markPresented(const std::set<std::string>& keys) {
  // Limiting the change to "offered" lets the presenter report a key late without touching an
  // outcome already recorded.
  static const std::set<std::string> fromOffered{Offer::statusOffered};
  markStatus(Offer::statusPresented, keys, &fromOffered);
}

void MorningOfferLog::markOutcome(const std::string& status, const std::string& dedupeKey) {
  markStatus(status, {dedupeKey}, nullptr);
}

void MorningOfferLog::removeAll() {
  {
    std::lock_guard lock(lock_);
    offers_.clear();
  }
  // Writes an empty array; the file itself stays.
  persist();
}

void MorningOfferLog::persist() {
  Json array = Json::array();
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(lock_);
    if (!writable_) return;
    for (const Offer& offer : offers_) array.push_back(encode(offer));
    // Drawn under the same lock as the copy, so the number belongs to exactly this list. Taken
    // after unlocking, an older copy could carry a later number and replace newer content.
    generation = writer_.nextGeneration();
  }
  writer_.write(generation, array);
}

}  // namespace kestro
