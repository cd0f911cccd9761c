/*
 * Runs the draft store against a real file. The store tests make a temporary folder, change a
 * store, then look at the result through the same store, through a second one opened on the same
 * path, or in the raw text. The second store is what proves persistence, since a store reads its
 * file only at creation. Times are offsets from one fixed moment that is also passed in as the
 * clock, so pruning does not depend on the day of the run. The card type is tested too: its
 * changed copies, its briefing text and its stored creation time.
 */
#include "core/proactive/morning_draft_store.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "core/fs/atomic_file.h"
#include "core/json/json.h"
#include "core/proactive/proactive_test_support.h"

namespace kestro {
namespace {

using namespace std::chrono;
using Status = MorningDraftItem::Status;
using testing::at;
using testing::card;
using testing::fileText;

// A whole second: the file keeps no fraction of createdAt, so cards stamped with it compare equal
// after a reload, which the concurrency test needs.
const auto kNow = at("2026-03-09T08:00:00Z");

std::vector<std::string> ids(const std::vector<MorningDraftItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.id);
  return out;
}

// A file of one card whose object is changed by `edit`.
std::string fileWith(const std::function<void(nlohmann::json&)>& edit) {
  // The edited card goes second, behind an intact B. A reader that kept the cards before the first
  // bad one would return B and fail the test for an empty store.
  nlohmann::json object = card("A", kNow).toJson();
  edit(object);
  return nlohmann::json::array({card("B", kNow).toJson(), object}).dump();
}

TEST(MorningDraftStore, NoFileStartsEmptyAndNothingIsWrittenUntilAChange) {
  testing::TempFolder dir;
  MorningDraftStore store(dir / "morning-drafts.json", kNow);
  EXPECT_TRUE(store.allItems().empty());
  // An unknown id is no change, so even this call must not create the file.
  store.markOpened("nobody");
  EXPECT_FALSE(std::filesystem::exists(dir / "morning-drafts.json"));
  store.replaceLatest({card("A", kNow)}, kNow);
  ASSERT_TRUE(std::filesystem::exists(dir / "morning-drafts.json"));
  // Exactly owner read and write: one extra bit for group or others fails the comparison.
  EXPECT_EQ(std::filesystem::status(dir / "morning-drafts.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string written = fileText(dir / "morning-drafts.json");
  store.markOpened("nobody");  // an unknown id leaves the file as it is
  EXPECT_EQ(fileText(dir / "morning-drafts.json"), written);
}

// One bad card refuses the whole file: it is moved aside, so that the next change cannot
// overwrite the dismissed cards it held, and the store starts empty.
TEST(MorningDraftStore, AFileWithOneBadCardIsSetAsideAndTheStoreStartsEmpty) {
  struct Row {
    const char* what;
    std::string file;
  };
  // The first six rows spoil one field of the second card in otherwise valid JSON; the last two
  // spoil the file as a whole.
  const Row rows[] = {
      {"no dedupeKey", fileWith([](auto& o) { o.erase("dedupeKey"); })},
      {"unknown status", fileWith([](auto& o) { o["status"] = "archived"; })},
      {"unknown tier", fileWith([](auto& o) { o["tier"] = "Flagship"; })},
      {"numeric title", fileWith([](auto& o) { o["title"] = 3; })},
      {"fractional date", fileWith([](auto& o) { o["createdAt"] = "2026-03-09T08:00:00.5Z"; })},
      {"plan of numbers", fileWith([](auto& o) { o["plan"] = {1, 2}; })},
      {"not an array", "{\"id\":\"A\"}"},
      {"not JSON", "[{"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::TempFolder dir;
    const auto path = dir / "morning-drafts.json";
    // The result is truthy on failure, so this asserts that the file was written.
    ASSERT_FALSE(fs::writeAtomically(path, row.file));
    MorningDraftStore store(path, kNow);
    EXPECT_TRUE(store.allItems().empty());
    ASSERT_TRUE(store.damagedFileMovedTo().has_value());
    EXPECT_EQ(fileText(*store.damagedFileMovedTo()), row.file);
    store.replaceLatest({card("C", kNow)}, kNow);
    // Compared again after a change: the write must go to the original path and leave the moved
    // file as it was.
    EXPECT_EQ(fileText(*store.damagedFileMovedTo()), row.file);
    EXPECT_EQ(ids(MorningDraftStore(path, kNow).allItems()), std::vector<std::string>{"C"});
  }
}

TEST(MorningDraftStore, LenientFieldsReadAndWrittenBack) {
  testing::TempFolder dir;
  const auto path = dir / "morning-drafts.json";
  // A missing tier and a null plan fall back to defaults, whereas an unknown tier or a plan of
  // numbers refuses the whole file.
  ASSERT_FALSE(fs::writeAtomically(path, fileWith([](auto& o) {
                                      o.erase("tier");
                                      o["plan"] = nullptr;
                                      o["because"] = nullptr;
                                      o["extra"] = "ignored";
                                    })));
  MorningDraftStore store(path, kNow);
  ASSERT_EQ(store.allItems().size(), 2u);
  const MorningDraftItem a = *store.item("A");
  EXPECT_EQ(a.tier, MorningDraftItem::Tier::chore);
  EXPECT_TRUE(a.plan.empty());
  EXPECT_EQ(a.because, std::nullopt);
  // A change rewrites the whole file, so marking one card also shows how the defaults are stored:
  // because is left out, tier and plan are written explicitly.
  store.markOpened("A");
  const auto written = *json::parse(fileText(path));
  EXPECT_FALSE(written[1].contains("because"));
  EXPECT_EQ(written[1]["tier"], "chore");
  EXPECT_EQ(written[1]["plan"], nlohmann::json::array());
  EXPECT_EQ(written[1]["status"], "opened");
}

TEST(MorningDraftStore, PruningByAgeAndCount) {
  testing::TempFolder dir;
  const auto path = dir / "morning-drafts.json";
  // Three days exactly stay; a second more goes.
  {
    MorningDraftStore store(path, kNow);
    // maxAgeDays of 3 is 3 x 86,400 = 259,200 seconds, so "edge" lies on the limit and "old" one
    // second past it.
    store.replaceLatest({card("old", kNow - seconds(259'201)), card("edge", kNow - seconds(259'200))}, kNow);
    EXPECT_EQ(ids(store.allItems()), std::vector<std::string>{"edge"});
  }
  // Thirty cards: the 24 newest, newest first, equal times in stored order.
  std::vector<MorningDraftItem> batch;
  // Integer division pairs the cards by minute: 0 and 1 at kNow, 2 and 3 a minute earlier, 28 and
  // 29 fourteen minutes earlier. All are far inside the age limit, so only the count limit removes
  // cards.
  for (int i = 0; i < 30; ++i) batch.push_back(card(std::to_string(i), kNow - minutes(i / 2)));
  // This store loads "edge" from the block above; it is not dismissed, so the new batch replaces
  // it and it takes none of the 24 places.
  MorningDraftStore store(path, kNow);
  store.replaceLatest(batch, kNow);
  const auto kept = ids(store.allItems());
  ASSERT_EQ(kept.size(), 24u);
  EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.begin() + 4), (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(kept.back(), "23");
}

TEST(MorningDraftStore, ListsBatchesAndMarks) {
  testing::TempFolder dir;
  MorningDraftStore store(dir / "morning-drafts.json", kNow);
  store.replaceLatest({card("s", kNow - hours(3)), card("r", kNow - hours(1), Status::ready),
                       card("f", kNow - hours(2), Status::failed), card("o", kNow, Status::opened),
                       card("d", kNow, Status::dismissed, "topic d")},
                      kNow);
  // "o" and "d" are the newest cards yet absent, because opened and dismissed cards are not live.
  EXPECT_EQ(ids(store.liveItems()), (std::vector<std::string>{"r", "f", "s"}));
  store.markDismissed("s");
  EXPECT_EQ(store.dismissedKeys(), (std::set<std::string>{"topic d", "card s"}));
  // An empty night keeps only the dismissed cards.
  store.replaceLatest({}, kNow);
  // "s" stays ahead of "d" although it is three hours older: the dismissed cards keep their stored
  // order.
  EXPECT_EQ(ids(store.allItems()), (std::vector<std::string>{"s", "d"}));
  store.replaceLatest({card("n", kNow)}, kNow + hours(1));
  EXPECT_EQ(ids(store.allItems()), (std::vector<std::string>{"s", "d", "n"}));
  EXPECT_EQ(ids(MorningDraftStore(dir / "morning-drafts.json", kNow).allItems()), ids(store.allItems()));
  store.removeAll();
  // Removal writes an empty array and keeps the file.
  EXPECT_EQ(*json::parse(fileText(dir / "morning-drafts.json")), nlohmann::json::array());
}

TEST(MorningDraftItem, FailureBuiltResultAndBriefing) {
  MorningDraftItem ready = card("A", kNow, Status::ready);
  ready.artifact = "/home/ana/brief.md";
  ready.resultNote = "built";
  // The note is cut to 200 characters, while the artifact and result note of the earlier build
  // survive the failure.
  const MorningDraftItem failed = ready.withFailure(std::string(250, 'x'));
  EXPECT_EQ(failed.status, Status::failed);
  EXPECT_EQ(failed.failureNote, std::string(200, 'x'));
  EXPECT_EQ(failed.artifact, "/home/ana/brief.md");
  EXPECT_EQ(failed.resultNote, "built");
  const MorningDraftItem rebuilt = failed.withBuiltArtifact(std::nullopt, std::string(310, 'y'));
  EXPECT_EQ(rebuilt.status, Status::ready);
  EXPECT_EQ(rebuilt.artifact, std::nullopt);
  EXPECT_EQ(rebuilt.resultNote, std::string(300, 'y'));
  // The old failure note outlives a successful rebuild, so status, not the presence of a note,
  // tells whether a card failed.
  EXPECT_EQ(rebuilt.failureNote, failed.failureNote);

  MorningDraftItem item = card("B", kNow);
  item.taskPrompt = "Draft the brief.";
  EXPECT_EQ(item.executionBriefing(), "Draft the brief.");
  item.plan = {"Open the tracker", "Write the summary"};
  item.apps = {"gmail", "googledocs"};
  EXPECT_EQ(item.executionBriefing(),
            "Draft the brief. You already worked this out overnight \u2014 follow that plan and start now instead of "
            "re-deciding how: 1) Open the tracker 2) Write the summary It runs through gmail, googledocs.");
}

TEST(MorningDraftItem, AFractionalCreationTimeIsReadBackInWholeSeconds) {
  testing::TempFolder dir;
  MorningDraftStore store(dir / "morning-drafts.json", kNow);
  // The fraction is dropped, not rounded: 750 ms would round up to 08:00:01. A fraction written to
  // the file would make the next load refuse it.
  store.replaceLatest({card("A", kNow + milliseconds(750))}, kNow);
  EXPECT_EQ(MorningDraftStore(dir / "morning-drafts.json", kNow).item("A")->createdAt, kNow);
}

// Changes from several threads at once: the file ends as the store's last state.
TEST(MorningDraftStore, ConcurrentChangesLeaveTheNewestCopyOnDisk) {
  testing::TempFolder dir;
  const auto path = dir / "morning-drafts.json";
  MorningDraftStore store(path, kNow);
  std::vector<MorningDraftItem> batch;
  for (int i = 0; i < 24; ++i) batch.push_back(card(std::to_string(i), kNow));
  store.replaceLatest(batch, kNow);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Thread 1 takes ids 1, 5, 9 up to 21, so no two threads touch the same card and the final
      // state does not depend on their timing. Stepping by 4 keeps the parity: threads 1 and 3
      // open, 0 and 2 dismiss.
      for (int i = t; i < 24; i += 4) (i % 2 ? store.markOpened(std::to_string(i)) : store.markDismissed(std::to_string(i)));
    });
  for (auto& thread : threads) thread.join();
  // Files are written outside the store's lock, so an older copy could land after a newer one;
  // comparing whole cards after the joins would show it.
  EXPECT_EQ(MorningDraftStore(path, kNow).allItems(), store.allItems());
}

}  // namespace
}  // namespace kestro
