#include "core/memory/pending_extraction_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/fs/atomic_file.h"
#include "core/memory/memory_test_support.h"

namespace kestro {
namespace {

using namespace memory_testing;
using namespace std::chrono;
using Store = std::vector<PendingExtraction>;
namespace P = PendingExtractionStore;

const system_clock::time_point kNow = sys_days(2026y / 3 / 2) + hours(10);

PendingExtraction record(std::string id, system_clock::time_point saved, std::optional<int> attempts = std::nullopt) {
  PendingExtraction r;
  r.id = std::move(id);
  r.savedAt = saved;
  r.transcript.append("What's on today?", "Two meetings.");
  r.attemptCount = attempts;
  return r;
}

std::vector<std::string> ids(const Store& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.id);
  return out;
}

unsigned mode(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(PendingExtractionStore, FileFormAndRoundTrip) {
  PendingExtraction r = record("a/b", kNow + milliseconds(750), 1);
  r.startedAt = kNow - minutes(5);
  r.transcript = {};
  r.transcript.append("see https://x.test", "ok");
  EXPECT_EQ(P::encode(r),
            R"({"attemptCount":1,"id":"a\/b","savedAt":"2026-03-02T10:00:00Z","startedAt":"2026-03-02T09:55:00Z",)"
            R"("transcript":{"turns":[{"role":"user","text":"see https:\/\/x.test"},{"role":"assistant","text":"ok"}]}})");

  TempFolder folder;
  const auto dir = folder.path() / "Kestro" / "pending-extractions";
  ASSERT_EQ(P::save(r, dir), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(dir / "a_b.json"));
  EXPECT_EQ(mode(dir / "a_b.json"), 0600u);
  EXPECT_EQ(mode(dir), 0700u);
  EXPECT_EQ(mode(folder.path() / "Kestro"), 0700u);

  // Whole seconds on disk: the fraction is gone, so the record read back differs.
  const Store loaded = P::loadAll(dir);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_NE(loaded[0], r);
  r.savedAt = kNow;
  EXPECT_EQ(loaded[0], r);

  // The id a_b has the same file.
  ASSERT_EQ(P::save(record("a_b", kNow), dir), std::nullopt);
  EXPECT_EQ(ids(P::loadAll(dir)), std::vector<std::string>{"a_b"});

  const std::string bare = P::encode(record("plain", kNow));
  EXPECT_EQ(bare.find("startedAt"), std::string::npos);
  EXPECT_EQ(bare.find("attemptCount"), std::string::npos);
  auto back = P::decode(bare);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->startedAt, std::nullopt);
  EXPECT_EQ(back->attemptCount, std::nullopt);
}

TEST(PendingExtractionStore, LoadsEarliestFirstAndMovesUnreadableFilesAside) {
  TempFolder folder;
  const auto dir = folder.path();
  ASSERT_EQ(P::save(record("z-early", kNow - hours(2)), dir), std::nullopt);
  ASSERT_EQ(P::save(record("a-late", kNow - hours(1)), dir), std::nullopt);
  fs::writeAtomically(dir / "notes.txt", "{not json");
  fs::writeAtomically(dir / "broken.json", "{not json");
  fs::writeAtomically(dir / "shouting.JSON", "{}");
  fs::writeAtomically(dir / "old-shape.json", R"({"id":"x","savedAt":"2026-03-02T10:00:00Z"})");
  fs::writeAtomically(dir / "bad-role.json",
                      R"({"id":"y","savedAt":"2026-03-02T10:00:00Z","transcript":{"turns":[{"role":"bot","text":"x"}]}})");

  EXPECT_EQ(ids(P::loadAll(dir)), (std::vector<std::string>{"z-early", "a-late"}));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 7u);
  EXPECT_EQ(names[0], "a-late.json");
  EXPECT_TRUE(names[1].starts_with("bad-role.json.damaged-")) << names[1];
  EXPECT_TRUE(names[2].starts_with("broken.json.damaged-")) << names[2];
  EXPECT_EQ(names[3], "notes.txt");
  EXPECT_TRUE(names[4].starts_with("old-shape.json.damaged-")) << names[4];
  EXPECT_EQ(names[5], "shouting.JSON");
  EXPECT_EQ(names[6], "z-early.json");
  // What was moved aside keeps its bytes.
  EXPECT_EQ(fs::readFile(dir / names[2]), "{not json");

  EXPECT_TRUE(P::loadAll(folder.path() / "missing").empty());
}

TEST(PendingExtractionStore, DrainableByAgeAndAttempts) {
  TempFolder folder;
  const auto dir = folder.path();
  struct Case {
    const char* id;
    system_clock::duration age;
    std::optional<int> attempts;
    bool drainable;
    bool fileKept;
  };
  const Case cases[] = {
      {"119s", seconds(119), std::nullopt, false, true},
      {"120s", seconds(120), std::nullopt, false, true},
      {"121s", seconds(121), std::nullopt, true, true},
      {"future", -seconds(30), std::nullopt, false, true},
      {"week-exactly-tried-3", seconds(604'800), 3, true, true},
      {"8d-never", days(8), std::nullopt, true, true},
      {"8d-zero", days(8) + seconds(1), 0, true, true},
      {"8d-tried", days(8) + seconds(2), 1, false, false},
  };
  for (const Case& c : cases) ASSERT_EQ(P::save(record(c.id, kNow - c.age, c.attempts), dir), std::nullopt);
  const std::vector<std::string> drained = ids(P::drainable(kNow, dir));
  for (const Case& c : cases) {
    EXPECT_EQ(std::find(drained.begin(), drained.end(), c.id) != drained.end(), c.drainable) << c.id;
    EXPECT_EQ(std::filesystem::exists(dir / P::fileName(c.id)), c.fileKept) << c.id;
  }
  EXPECT_EQ(drained, (std::vector<std::string>{"8d-zero", "8d-never", "week-exactly-tried-3", "121s"}));
}

// The folder holds unredacted transcripts: a link in its place is never followed (the user's
// files behind it stay as they are), what killed writers left is swept at launch, a file too large
// to be a transcript is moved aside unread, and a copy under another name counts its own replays.
TEST(PendingExtractionStore, LinksLeftoversOversizeFilesAndCopiesUnderOtherNames) {
  TempFolder folder;
  const auto outside = folder.path() / "Documents";
  const auto linked = folder.path() / "linked";
  ASSERT_EQ(fs::writeAtomically(outside / "taxes.json", "{my own file"), std::nullopt);
  std::filesystem::create_directory_symlink(outside, linked);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(P::drainable(kNow, linked).empty());
  EXPECT_TRUE(P::save(record("s", kNow), linked).has_value());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("pending extractions: " + linked.string() + " is a symbolic link"), std::string::npos) << said;
  EXPECT_EQ(fs::readFile(outside / "taxes.json"), "{my own file");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1);

  const auto dir = folder.path() / "pending-extractions";
  ASSERT_EQ(P::save(record("a", kNow - days(8)), dir), std::nullopt);
  std::filesystem::rename(dir / "a.json", dir / "copy of a.json");
  ASSERT_EQ(fs::writeAtomically(dir / "b.json.kestro-tmp-0123456789", "{half a transcript"), std::nullopt);
  {
    std::ofstream huge(dir / "huge.json");
  }
  std::filesystem::resize_file(dir / "huge.json", P::maxFileBytes + 1);
  std::filesystem::create_symlink(outside / "taxes.json", dir / "link.json");

  ::testing::internal::CaptureStderr();
  std::vector<PendingExtraction> drained = P::drainable(kNow, dir);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(ids(drained), std::vector<std::string>{"a"});
  EXPECT_EQ(drained[0].storedAs, "copy of a.json");
  EXPECT_FALSE(std::filesystem::exists(dir / "b.json.kestro-tmp-0123456789"));
  EXPECT_FALSE(std::filesystem::exists(dir / "huge.json"));
  EXPECT_EQ(fs::readFile(outside / "taxes.json"), "{my own file");

  // The replay's count lands in the file that was read; once given up, that file goes.
  PendingExtraction raised = drained[0];
  raised.attemptCount = 1;
  ASSERT_EQ(P::save(raised, dir), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.json"));
  EXPECT_EQ(P::decode(fs::readFile(dir / "copy of a.json").value_or(""))->attemptCount, 1);
  EXPECT_TRUE(P::drainable(kNow, dir).empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "copy of a.json"));
}

// Dates the clock cannot hold (it counts nanoseconds in 64 bits) read as absent; ages between
// dates far apart are still right.
TEST(PendingExtractionStore, DatesOutsideTheClockReadAsAbsent) {
  const auto withDates = [](const std::string& saved, const std::string& started) {
    return R"({"id":"x","savedAt":")" + saved + R"(","startedAt":")" + started + R"(","transcript":{"turns":[]}})";
  };
  const auto early = P::decode(withDates("2026-03-02T10:00:00Z", "1600-01-01T00:00:00Z"));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->startedAt, std::nullopt);
  EXPECT_FALSE(P::decode(withDates("2300-01-01T00:00:00Z", "2026-03-02T10:00:00Z")));
  EXPECT_FALSE(P::decode(withDates("2026-03-02T10:00:00Z", "not a date")));

  TempFolder folder;
  ASSERT_EQ(fs::writeAtomically(folder.path() / "old.json", withDates("1700-01-01T00:00:00Z", "1700-01-01T00:00:00Z")),
            std::nullopt);
  EXPECT_EQ(ids(P::drainable(kNow, folder.path())), std::vector<std::string>{"x"});
}

TEST(PendingExtractionStore, RemoveIgnoresMissingFiles) {
  TempFolder folder;
  ASSERT_EQ(P::save(record("s1", kNow), folder.path()), std::nullopt);
  P::remove("s1", folder.path());
  P::remove("s1", folder.path());
  EXPECT_TRUE(P::loadAll(folder.path()).empty());
  EXPECT_EQ(P::defaultDirectory().filename(), "pending-extractions");
}

}  // namespace
}  // namespace kestro
