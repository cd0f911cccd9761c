/*
 * Exercises the offer log against real files in temporary folders, with times counted from one
 * fixed moment. `offer` builds a stored record, `withArray` and `withFile` put records on disk,
 * and each test then opens a log and compares its answers or the file's text. Many tests open the
 * log at a moment well before `kNow`: the offers then look future-dated and survive the opening
 * prune, so that the query under test has to do its own filtering. Reopening the file with a
 * second log shows what was really written.
 */
#include "core/proactive/morning_offer_log.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/fs/atomic_file.h"
#include "core/json/json.h"
#include "core/proactive/morning_planner.h"
#include "core/proactive/proactive_test_support.h"

namespace kestro {
namespace {

using namespace std::chrono;
using Offer = MorningOfferLog::Offer;
using testing::at;
using testing::card;
using testing::fileText;

const auto kNow = at("2026-03-09T08:00:00Z");
// An `int` is enough here: the largest product, 200 days, is 17,280,000 seconds.
constexpr int kDay = 86'400;

// An empty `status` leaves the member out altogether, which is how the default for a missing
// status is tested.
nlohmann::json offer(std::string key, std::string status, MorningOfferLog::TimePoint when,
                     std::vector<std::string> tokens = {}, std::string prompt = "Do it.") {
  nlohmann::json o{{"title", "T " + key}, {"dedupeKey", key}, {"offeredAt", isoTimestamp(when)},
                   {"taskPrompt", prompt}, {"topicTokens", tokens}, {"status", status}};
  if (status.empty()) o.erase("status");
  return o;
}

std::filesystem::path withArray(const testing::TempFolder& dir, const nlohmann::json& array) {
  const auto path = dir / "morning-offers.json";
  // The call's result is truthy on failure, hence the inverted expectation.
  EXPECT_FALSE(fs::writeAtomically(path, array.dump()));
  return path;
}
std::filesystem::path withFile(const testing::TempFolder& dir, const std::vector<nlohmann::json>& offers) {
  return withArray(dir, nlohmann::json(offers));
}

// Rows stand in pairs around a limit: one second short of the window is live, the exact window is
// not. "weird" shows that an unknown status gets the three-day window, and the age of -100 is an
// offer dated after `kNow`.
TEST(MorningOfferLog, RetentionWindowsByStatus) {
  struct Row {
    std::string status;
    int ageSeconds;
    bool live;
  };
  const Row rows[] = {{"failed", 14 * kDay - 1, true},  {"failed", 14 * kDay, false},   {"opened", 90 * kDay - 1, true},
                      {"opened", 90 * kDay, false},     {"offered", 3 * kDay - 1, true}, {"offered", 3 * kDay, false},
                      {"presented", 14 * kDay - 1, true}, {"weird", 3 * kDay, false},    {"offered", -100, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status + " " + std::to_string(row.ageSeconds));
    testing::TempFolder dir;
    // Opened 200 days early, so even the 90-day-old offer has an age of -110 days and is kept.
    // `recentKeys(kNow)` must therefore drop the expired rows itself.
    MorningOfferLog log(withFile(dir, {offer("k", row.status, kNow - seconds(row.ageSeconds))}), kNow - seconds(kDay * 200));
    EXPECT_EQ(log.recentKeys(kNow).size(), row.live ? 1u : 0u);
    // A second log opened at `kNow` tests the other path, the prune in the constructor.
    EXPECT_EQ(MorningOfferLog(dir / "morning-offers.json", kNow).offers().size(), row.live ? 1u : 0u);
  }
}

TEST(MorningOfferLog, ReadingDefaultsAndBadFiles) {
  testing::TempFolder dir;
  // Ten days lies between the 3-day and 14-day windows, so the offer survives only if the missing
  // status is read as "presented".
  const auto path = withFile(dir, {offer("a", "", kNow - seconds(10 * kDay), {}, "")});
  MorningOfferLog log(path, kNow);
  ASSERT_EQ(log.offers().size(), 1u);
  EXPECT_EQ(log.offers()[0].status, "presented");  // a missing status reads as presented, kept 14 days
  // The empty prompt leaves out the dash and what follows it. Ten days before 9 March 2026 is 27
  // February.
  EXPECT_EQ(log.recentOfferLines(kNow, "UTC"), std::vector<std::string>{"2026-02-27: T a [presented]"});
  // Opening and reading must leave the file as it was: the default status is not written back.
  EXPECT_EQ(fileText(path), nlohmann::json(std::vector<nlohmann::json>{offer("a", "", kNow - seconds(10 * kDay), {}, "")}).dump());

  // Three ways to refuse a file: no time, a time with fractional seconds, and tokens that are a
  // string instead of an array.
  for (const char* bad : {R"([{"title":"t","dedupeKey":"k"}])", R"([{"title":"t","dedupeKey":"k","offeredAt":"2026-03-09T08:00:00.1Z"}])",
                          R"([{"title":"t","dedupeKey":"k","offeredAt":"2026-03-09T08:00:00Z","topicTokens":"x"}])"}) {
    testing::TempFolder other;
    const auto p = other / "morning-offers.json";
    ASSERT_FALSE(fs::writeAtomically(p, bad));
    MorningOfferLog damaged(p, kNow);
    EXPECT_TRUE(damaged.offers().empty()) << bad;
    EXPECT_FALSE(std::filesystem::exists(p)) << bad;  // moved aside
  }
}

TEST(MorningOfferLog, RecordsNewKeysPrunesAndWrites) {
  testing::TempFolder dir;
  const auto path = withArray(dir, nlohmann::json::array());
  MorningOfferLog log(path, kNow);
  MorningDraftItem a = card("A", kNow, MorningDraftItem::Status::suggestion, "pantry brief");
  a.title = "Pantry brief";
  a.taskPrompt = "Draft the pantry funding brief.";
  log.record({a, a}, kNow);  // one call does not check its items against each other
  ASSERT_EQ(log.offers().size(), 2u);
  const Offer o = log.offers()[0];
  EXPECT_EQ(o.status, "offered");
  EXPECT_EQ(o.offeredAt, kNow);
  // Sorted, and without "the", which the tokenizer drops from the prompt.
  EXPECT_EQ(o.topicTokens, (std::vector<std::string>{"brief", "draft", "funding", "pantry"}));
  const auto written = *json::parse(fileText(path));
  EXPECT_EQ(written[0]["topicTokens"], nlohmann::json({"brief", "draft", "funding", "pantry"}));
  EXPECT_EQ(written[0]["offeredAt"], "2026-03-09T08:00:00Z");

  // A held key adds nothing but the log is still pruned and written.
  ASSERT_FALSE(fs::writeAtomically(path, "[]"));
  // The key is still held when the call starts, so nothing is added; the prune that follows then
  // removes both offers.
  log.record({a}, kNow + seconds(4 * kDay));  // both offers now past their 3 days
  EXPECT_TRUE(log.offers().empty());
  EXPECT_EQ(*json::parse(fileText(path)), nlohmann::json::array());
}

// `k0` is the oldest. With 160 offers nothing is sorted and the file's order stays, `k0` first.
// With 161 the list is sorted newest first, so `k160` leads, `k1` ends it and `k0` is gone.
TEST(MorningOfferLog, AtMost160NewestFirst) {
  for (int count : {160, 161}) {
    testing::TempFolder dir;
    nlohmann::json offers = nlohmann::json::array();
    for (int i = 0; i < count; ++i) offers.push_back(offer("k" + std::to_string(i), "opened", kNow - seconds(count - i)));
    MorningOfferLog log(withArray(dir, offers), kNow);
    // Recording no items still prunes and writes.
    log.record({}, kNow);
    const auto kept = log.offers();
    ASSERT_EQ(kept.size(), 160u);
    EXPECT_EQ(kept.front().dedupeKey, count == 160 ? "k0" : "k160");
    EXPECT_EQ(kept.back().dedupeKey, count == 160 ? "k159" : "k1");
  }
}

TEST(MorningOfferLog, StatusChanges) {
  testing::TempFolder dir;
  // Two offers share the key "f", one of them already presented, to show that marking a key works
  // with duplicates.
  MorningOfferLog log(withFile(dir, {offer("o", "opened", kNow), offer("d", "dismissed", kNow), offer("f", "offered", kNow),
                                     offer("f", "presented", kNow)}),
                      kNow);
  const std::string before = fileText(dir / "morning-offers.json");
  log.markOutcome("completed", "absent");
  // A key that matches nothing must not cause a write.
  EXPECT_EQ(fileText(dir / "morning-offers.json"), before);
  // "o" is already opened, so it stays; of the two "f" offers only the "offered" one changes.
  log.markPresented({"o", "f"});
  // Refused because "dismissed" is terminal, although `markOutcome` sets no condition on the
  // earlier status.
  log.markOutcome("presented", "d");
  auto statuses = [&] {
    std::vector<std::string> out;
    for (const auto& o : log.offers()) out.push_back(o.status);
    return out;
  };
  EXPECT_EQ(statuses(), (std::vector<std::string>{"opened", "dismissed", "presented", "presented"}));
  // Moving from one terminal status to another is allowed; just the way back to "presented" is
  // closed.
  log.markOutcome("completed", "o");
  log.markOutcome("opened", "d");
  EXPECT_EQ(statuses(), (std::vector<std::string>{"completed", "opened", "presented", "presented"}));
  // Reading the file again gives equal offers in the same order, so the last change was written
  // and the encoding loses nothing.
  EXPECT_EQ(MorningOfferLog(dir / "morning-offers.json", kNow).offers(), log.offers());
}

// The first offer of each row founds the cluster with three tokens, and the later ones join it
// with five. Ages step down by a day to the newest: in the first row they are 31, 30 and 29 days.
TEST(MorningOfferLog, TopicBans) {
  const std::vector<std::string> founder{"brief", "funding", "pantry"};
  const std::vector<std::string> close{"brief", "draft", "funding", "pantry", "quarter"};  // 3 of 5: 0.6
  struct Row {
    const char* what;
    std::vector<std::string> statuses;
    int newestAgeDays;
    bool banned;
  };
  for (const Row& row : {Row{"three dismissed, newest 29 days old", {"dismissed", "dismissed", "dismissed"}, 29, true},
                         Row{"newest 30 days old", {"dismissed", "dismissed", "dismissed"}, 30, false},
                         Row{"one opened lifts it", {"dismissed", "opened", "presented"}, 1, false},
                         Row{"one failed lifts it", {"failed", "presented", "presented"}, 1, false},
                         Row{"two are not enough", {"presented", "presented"}, 1, false}}) {
    SCOPED_TRACE(row.what);
    testing::TempFolder dir;
    nlohmann::json offers = nlohmann::json::array();
    for (std::size_t i = 0; i < row.statuses.size(); ++i)
      offers.push_back(offer("k" + std::to_string(i), row.statuses[i],
                             kNow - seconds((row.newestAgeDays + static_cast<int>(row.statuses.size() - 1 - i)) * kDay),
                             i == 0 ? founder : close));
    // Opened 40 days early so that the prune removes nothing and the outcome depends on the ban
    // rule alone.
    MorningOfferLog log(withArray(dir, offers), kNow - seconds(40 * kDay));
    const auto banned = log.bannedTopicSets(kNow);
    EXPECT_EQ(banned.size(), row.banned ? 1u : 0u);
    // The ban carries the founder's tokens, not the union with the later offers.
    if (row.banned) EXPECT_EQ(banned[0], std::set<std::string>(founder.begin(), founder.end()));
  }
  // Presented offers ban only while all three are held: once the oldest is pruned, the ban ends.
  testing::TempFolder dir;
  // At `kNow` the ages are 13, 2 and 1 days, all inside the 14-day window. One day later the
  // oldest reaches 14 and is pruned, leaving two, below the three a ban needs.
  auto path = withFile(dir, {offer("a", "presented", kNow - seconds(13 * kDay), founder),
                             offer("b", "presented", kNow - seconds(2 * kDay), close),
                             offer("c", "presented", kNow - seconds(1 * kDay), close)});
  EXPECT_EQ(MorningOfferLog(path, kNow).bannedTopicSets(kNow).size(), 1u);
  EXPECT_TRUE(MorningOfferLog(path, kNow + seconds(kDay)).bannedTopicSets(kNow + seconds(kDay)).empty());
}

TEST(MorningOfferLog, RecentLinesAndSets) {
  testing::TempFolder dir;
  // Opened five days early, so "gone" is held; at `kNow` it is exactly three days old and must be
  // missing from each answer. "new" has no tokens and so adds no topic set.
  MorningOfferLog log(withFile(dir, {offer("old", "dismissed", kNow - seconds(2 * kDay), {"a"}, std::string(200, 'p')),
                                     offer("new", "offered", kNow - seconds(3600), {}, "Short."),
                                     offer("gone", "offered", kNow - seconds(3 * kDay), {"z"})}),
                      kNow - seconds(5 * kDay));
  EXPECT_EQ(log.recentOfferLines(kNow, "UTC"),
            (std::vector<std::string>{"2026-03-09: T new [offered] \u2014 Short.",
                                      "2026-03-07: T old [dismissed] \u2014 " + std::string(110, 'p')}));
  EXPECT_EQ(log.recentTopicSets(kNow), (std::vector<std::set<std::string>>{{"a"}}));
  EXPECT_EQ(log.recentKeys(kNow), (std::set<std::string>{"old", "new"}));
}

// One log per file: a planning run that opened the log before a long wait records its cards
// without undoing the marks made meanwhile through another opening.
TEST(MorningOfferLog, OneLogPerFileKeepsMarksMadeWhileABatchWaited) {
  testing::TempFolder dir;
  const auto path = withFile(dir, {offer("shown", "offered", kNow)});
  // Holding this pointer keeps the log alive, so the later openings find the same object.
  auto planning = MorningOfferLog::open(path, kNow);
  MorningOfferLog::open(path, kNow)->markPresented({"shown"});
  MorningDraftItem fresh = card("N", kNow, MorningDraftItem::Status::suggestion, "fresh");
  planning->record({fresh}, kNow);
  // A separate log reads the file itself. Had the second opening been a list of its own, the
  // planning log would have written "offered" back over the mark.
  EXPECT_EQ(MorningOfferLog(path, kNow).offers()[0].status, "presented");
  EXPECT_EQ(MorningOfferLog::open(path, kNow).get(), planning.get());
}

}  // namespace
}  // namespace kestro
