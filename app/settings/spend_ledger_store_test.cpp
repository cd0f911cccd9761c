/*
 * Drives the spend ledger store from outside: amounts go in through add and are checked in the
 * in-memory ledger, in the JSON text on disk, or in a second store opened on the same path. The
 * fixture supplies a temporary home, the UTC zone and a hand-driven clock, so day keys are
 * predictable. add changes memory at once but writes on another thread, so a test that reads the
 * file first waits on the returned future or calls flush. The last two tests are a pair: one
 * starts this binary again as a child that runs the other, and kills it between or during writes.
 */
#include "app/settings/spend_ledger_store.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"
#include "core/fs/file_access_for_tests.h"
#include "core/json/json.h"

namespace kestro {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using Cat = SpendLedger::Category;

// Sets TZ for one test and puts the previous value back.
class ZoneOverride {
 public:
  explicit ZoneOverride(const char* zone) {
    // Copied into a string at once, because the setenv that follows may invalidate the pointer
    // getenv returned. An unset TZ leaves previous_ empty, which the destructor tells apart from a
    // TZ set to an empty string.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    set(zone);
  }
  ~ZoneOverride() {
    if (previous_)
      setenv("TZ", previous_->c_str(), 1);
    else
      unsetenv("TZ");
  }
  // Can be called again in mid-test: previous_ is not touched, so the destructor still restores
  // the value from before the first override.
  void set(const char* zone) { setenv("TZ", zone, 1); }

 private:
  std::optional<std::string> previous_;
};

// Noon is the default, so a plain utc(2026, 1, 1) lies twelve hours from either midnight.
WallTime utc(int y, unsigned m, unsigned d, hours h = 12h) { return sys_days{year{y} / m / d} + h; }

class SpendLedgerStoreTest : public ::testing::Test {
 protected:
  SpendLedgerStoreTest() { testing::ensureCoreApplication(); }
  std::optional<std::string> fileText() { return fs::readFile(file); }

  // Members are built in this order and destroyed in reverse: the zone is set before anything else
  // and restored last, and file can be derived from home only because home stands above it.
  ZoneOverride zone{"UTC"};
  testing::TempHome home;
  std::filesystem::path file = home.path() / "spend-ledger.json";
  ManualClock clock{utc(2026, 1, 1)};
};

TEST_F(SpendLedgerStoreTest, OnlyPositiveFiniteAmountsAreRecorded) {
  SpendLedgerStore store(file, clock);
  int announced = 0;
  QObject::connect(&store, &SpendLedgerStore::ledgerChanged, [&] { ++announced; });
  // Zero, a negative, NaN and infinity. NaN needs its own case because it compares false with
  // everything, so a test such as "amount <= 0" would let it through.
  for (double ignored : {0.0, -1.0, std::nan(""), HUGE_VAL}) store.add(ignored, Cat::brain);
  EXPECT_TRUE(store.ledger().days().empty());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(announced, 0);

  store.add(0.01, Cat::tts);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(store.ledger().days().size(), 1u);
  EXPECT_EQ(store.ledger().total("2026-01-01", Cat::tts), 0.01);
}

TEST_F(SpendLedgerStoreTest, TheFileIsCompactWithSortedKeysInDayAndCategoryOrder) {
  SpendLedgerStore store(file, clock);
  store.add(0.1, Cat::tts);
  store.add(0.2, Cat::brain);
  // The clock goes back a day, so the amount added last belongs to the earliest day and must come
  // first in the file. In the same way brain precedes tts although tts was added first.
  clock.setNow(utc(2025, 12, 31));
  // result() blocks until the write that covers this amount is done. The two earlier futures can
  // be dropped, since the whole ledger is written each time.
  ASSERT_TRUE(store.add(3, Cat::voice).result());
  EXPECT_EQ(fileText(), R"({"entries":[{"category":"voice","day":"2025-12-31","usd":3},)"
                        R"({"category":"brain","day":"2026-01-01","usd":0.2},)"
                        R"({"category":"tts","day":"2026-01-01","usd":0.1}]})");
  SpendLedgerStore restarted(file, clock);
  EXPECT_EQ(restarted.ledger(), store.ledger());
  EXPECT_FALSE(restarted.damagedFileMovedTo());
}

TEST_F(SpendLedgerStoreTest, AFortySixthDayDropsTheOldestFromMemoryAndFile) {
  SpendLedgerStore store(file, clock);
  // Offsets 0 to 45 give 46 days, one more than the ledger keeps: offset 30 is 2026-01-31 and
  // offset 45 is 2026-02-15, so only 2026-01-01 falls out.
  for (int day = 0; day < 46; ++day) {
    clock.setNow(utc(2026, 1, 1) + days(day));
    store.add(0.5, Cat::brain);
  }
  // The futures in the loop were dropped, so this is what makes sure the file is up to date before
  // a second store reads it.
  store.flush();
  EXPECT_EQ(store.ledger().days().size(), 45u);
  EXPECT_FALSE(store.ledger().days().contains("2026-01-01"));
  EXPECT_TRUE(store.ledger().days().contains("2026-01-02"));
  EXPECT_TRUE(store.ledger().days().contains("2026-02-15"));
  SpendLedgerStore restarted(file, clock);
  EXPECT_EQ(restarted.ledger(), store.ledger());
}

TEST_F(SpendLedgerStoreTest, ADamagedFileIsKeptAsideAndANewLedgerStarts) {
  // In turn: valid JSON without entries, text that is not JSON, an entry lacking its category and
  // amount, and an empty file.
  for (const char* damaged : {"{}", "not json", R"({"entries":[{"day":"2026-01-01"}]})", ""}) {
    std::filesystem::remove(file);
    // writeAtomically gives a value that tests true on failure, hence ASSERT_FALSE here and the
    // negation in the write hook further down.
    ASSERT_FALSE(fs::writeAtomically(file, damaged));
    SpendLedgerStore store(file, clock);
    EXPECT_TRUE(store.ledger().days().empty()) << damaged;
    ASSERT_TRUE(store.damagedFileMovedTo()) << damaged;
    EXPECT_EQ(fs::readFile(*store.damagedFileMovedTo()), damaged);
    // The damaged file was moved, not copied: the ledger's path stays vacant until the first
    // amount is written.
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(store.add(0.25, Cat::brain).result());
    EXPECT_EQ(fileText(), R"({"entries":[{"category":"brain","day":"2026-01-01","usd":0.25}]})");
    EXPECT_EQ(fs::readFile(*store.damagedFileMovedTo()), damaged);  // never overwritten
    std::filesystem::remove(*store.damagedFileMovedTo());
  }
}

// Opening a fifo for reading normally blocks until a writer appears, so a plain read in the
// constructor would hang here.
TEST_F(SpendLedgerStoreTest, AFifoAFolderOrAnUnreadableFileIsMovedAsideWithoutHanging) {
  for (const fs::OddFile odd : {fs::OddFile::fifo, fs::OddFile::folder, fs::OddFile::unreadable}) {
    // Held for the whole round: on Linux a process allowed to override file permissions, such as
    // root, can read a file whose mode forbids it.
    fs::WithoutFileOverride asUser;
    std::filesystem::remove_all(file);
    ASSERT_TRUE(fs::placeOddFile(file, odd, R"({"entries":[]})"));
    ::testing::internal::CaptureStderr();
    SpendLedgerStore store(file, clock);
    const std::string report = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store.damagedFileMovedTo()) << fs::describe(odd);
    EXPECT_NE(report.find("Kestro: spend ledger: "), std::string::npos) << report;
    ASSERT_TRUE(store.add(0.25, Cat::brain).result());
    EXPECT_EQ(fileText(), R"({"entries":[{"category":"brain","day":"2026-01-01","usd":0.25}]})") << fs::describe(odd);
  }
}

TEST_F(SpendLedgerStoreTest, NegativeAmountsInTheFileDoNotLowerTheDay) {
  ASSERT_FALSE(fs::writeAtomically(file, R"({"entries":[{"category":"brain","day":"2026-01-01","usd":2.5},)"
                                         R"({"category":"brain","day":"2026-01-01","usd":-2}]})"));
  SpendLedgerStore store(file, clock);
  // The -2 is skipped, not summed: 2.5 - 2 would leave 0.5 of 3 and the verdict would be ok.
  EXPECT_EQ(store.dailyVerdict(3), SpendVerdict::softWarn(2.5, 3));
}

TEST_F(SpendLedgerStoreTest, DailyVerdictAgainstTheBudget) {
  struct Row {
    double spent, cap;
    SpendVerdict verdict;
  };
  // The edges of each verdict: 2.4 is 80 percent of 3 and still ok, 2.41 warns, reaching the cap
  // exactly already counts as capped, and a cap of 0 means no limit.
  for (const Row& row : {Row{2.4, 3, SpendVerdict::ok()}, Row{2.41, 3, SpendVerdict::softWarn(2.41, 3)},
                         Row{3, 3, SpendVerdict::capped(3, 3)}, Row{4, 3, SpendVerdict::capped(4, 3)},
                         Row{4, 0, SpendVerdict::ok()}}) {
    // A fresh home for each row, or the amounts of earlier rows would add up in one ledger.
    testing::TempHome other;
    SpendLedgerStore store(other.path() / "spend-ledger.json", clock);
    store.add(row.spent, Cat::brain);
    EXPECT_EQ(store.dailyVerdict(row.cap), row.verdict) << row.spent << " of " << row.cap;
  }
  SpendLedgerStore store(file, clock);
  store.add(2.9, Cat::brain);
  clock.advance(24h);  // a new day starts at zero
  EXPECT_EQ(store.dailyVerdict(3), SpendVerdict::ok());
}

TEST_F(SpendLedgerStoreTest, DayKeysFollowTheSystemTimeZone) {
  // 23:00 UTC is 08:00 the next morning in Tokyo (UTC+9). Further down, 03:00 UTC on 2 January is
  // still 19:00 on the 1st in Los Angeles (UTC-8).
  const WallTime lateEvening = utc(2026, 1, 1, 23h);
  EXPECT_EQ(SpendLedgerStore::todayKey(lateEvening), "2026-01-01");
  zone.set("Asia/Tokyo");
  EXPECT_EQ(SpendLedgerStore::todayKey(lateEvening), "2026-01-02");
  zone.set("America/Los_Angeles");
  EXPECT_EQ(SpendLedgerStore::todayKey(utc(2026, 1, 2, 3h)), "2026-01-01");

  clock.setNow(lateEvening);
  SpendLedgerStore store(file, clock);
  // The zone changes after the store was built, which shows that the day key is worked out at each
  // add and not kept from construction.
  zone.set("Asia/Tokyo");
  store.add(1, Cat::voice);
  EXPECT_EQ(store.ledger().total("2026-01-02"), 1.0);
}

TEST_F(SpendLedgerStoreTest, TheFileIsWrittenOffTheCallersThreadAndTheAddFinishesOnceItIsOnDisk) {
  // The write is held until the test lets it go: the add has answered by then, on this thread,
  // with the amount already in memory.
  std::mutex mutex;
  // These locals are declared before the store and so outlive it: the write hook refers to them
  // for as long as the store can write.
  std::condition_variable changed;
  bool release = false;
  int writes = 0;
  std::thread::id writerThread;
  SpendLedgerStore store(file, clock, [&](const std::filesystem::path& path, std::string_view bytes) {
    std::unique_lock lock(mutex);
    writerThread = std::this_thread::get_id();
    // The predicate is checked before sleeping too, so a writer that arrives after release was set
    // does not wait for a notification already gone.
    changed.wait(lock, [&] { return release; });
    ++writes;
    return !fs::writeAtomically(path, bytes);
  });
  QFuture<bool> first = store.add(0.5, Cat::brain);
  EXPECT_EQ(store.ledger().total("2026-01-01"), 0.5);
  // Amounts that arrive while a write is under way go out together in the next one.
  QFuture<bool> second = store.add(0.25, Cat::brain);
  QFuture<bool> third = store.add(0.25, Cat::tts);
  EXPECT_FALSE(first.isFinished());
  EXPECT_FALSE(third.isFinished());
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  EXPECT_TRUE(first.result());
  EXPECT_TRUE(third.result());
  // Needs no wait of its own: the third amount came later and has been answered, so the second
  // must have been as well.
  EXPECT_TRUE(second.isFinished());
  EXPECT_NE(writerThread, std::this_thread::get_id());
  // One write held by the hook and one for the amounts that queued behind it. A single write is
  // also accepted, for a writer thread that started late enough to take all three.
  EXPECT_LE(writes, 2);
  EXPECT_EQ(SpendLedgerStore(file, clock).ledger(), store.ledger());

  // A write that fails answers false; the next amount writes the whole ledger again.
  std::filesystem::path blocked = home.path() / "not-a-folder";
  ASSERT_FALSE(fs::writeAtomically(blocked, "a file where the ledger's folder should be"));
  SpendLedgerStore failing(blocked / "spend-ledger.json", clock);
  EXPECT_FALSE(failing.add(1, Cat::brain).result());
}

// Run only as the child of the next test: records amounts until it is killed.
TEST(SpendLedgerStoreCrashChild, RecordsUntilKilled) {
  // The variable both marks the child and hands it the ledger's path; in an ordinary run it is
  // unset and the test skips itself.
  const char* path = std::getenv("KESTRO_LEDGER_CRASH_FILE");
  if (!path) GTEST_SKIP() << "runs only as the child of KilledWriteLeavesAWholeFile";
  testing::ensureCoreApplication();
  SpendLedgerStore store(path, Clock::system());
  // The parent kills it after about fifty amounts; should the parent die first, the bound (and
  // the death signal the parent asked for) stop it.
  for (int n = 0; n < 100000; ++n) store.add(0.001, Cat::brain).waitForFinished();
}

TEST_F(SpendLedgerStoreTest, AKilledWriteLeavesAWholeFile) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KESTRO_LEDGER_CRASH_FILE", QString::fromStdString(file.string()));
  child.setProcessEnvironment(env);
  // Killed with this process, should it die before it kills the child itself.
  child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=SpendLedgerStoreCrashChild.RecordsUntilKilled"});
  ASSERT_TRUE(child.waitForStarted());
  // Let it rewrite the file many times, then kill it wherever it is.
  ASSERT_TRUE(testing::waitUntil([&] {
    // Each step may come up empty, for instance before the child has written at all, and that only
    // means waiting on. 0.05 is about fifty amounts of 0.001.
    auto text = fileText();
    auto parsed = text ? json::parse(*text) : std::nullopt;
    auto ledger = parsed ? SpendLedger::fromJson(*parsed) : std::nullopt;
    return ledger && ledger->days().size() == 1 && ledger->total(ledger->days().begin()->first) >= 0.05;
  }));
  child.kill();
  // Waits until the child is gone, so nothing can still be writing when the store below opens the
  // file.
  child.waitForFinished();
  SpendLedgerStore store(file, clock);
  EXPECT_FALSE(store.damagedFileMovedTo());
  // The child's total only grows and 0.05 was already seen on disk, so a smaller figure would mean
  // that a finished write was lost.
  EXPECT_GE(store.ledger().total(store.ledger().days().begin()->first), 0.05);
}

}  // namespace
}  // namespace kestro
