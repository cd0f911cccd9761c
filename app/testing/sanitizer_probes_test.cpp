// What the sanitizers still report of ours, in a sanitized tree (the cases run in their own
// entry, on a private session bus): each probe runs a child case of this program that does what
// the sanitizer must report, under the tree's suppressions (cmake/sanitizers/) and what
// ThreadSanitizer is told of Qt (cmake/sanitizers/tsan_qt.cpp), and reads the child's report. A
// suppression that names a frame our own code runs beneath (a fake's dispatch of its slots, a
// future's destructor), or an order told wider than Qt's own (one copy's end taken in by another
// copy's question), hides what that code does, and the probe reads no report.

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFuture>
#include <QFutureInterface>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "app/testing/event_loop.h"
#include "app/testing/fake_file_manager.h"
#include "core/testing/source_folders.h"

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;

// What a child case's run of this program wrote: the test framework's lines and the sanitizer's
// report.
QString childReport(const std::string& childCase) {
  ensureCoreApplication();
  const QString sanitizers = QString::fromStdString((sourceFolders().root / "cmake" / "sanitizers").string());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The tree's own suppressions, whatever the run was given; the report where it is read.
#if defined(__SANITIZE_THREAD__)
  environment.insert(QStringLiteral("TSAN_OPTIONS"), environment.value(QStringLiteral("TSAN_OPTIONS")) +
                                                         QStringLiteral(":log_path=stderr:suppressions=") + sanitizers +
                                                         QStringLiteral("/tsan.supp"));
#else
  environment.insert(QStringLiteral("ASAN_OPTIONS"),
                     environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":log_path=stderr:detect_leaks=1"));
  environment.insert(QStringLiteral("LSAN_OPTIONS"), environment.value(QStringLiteral("LSAN_OPTIONS")) +
                                                         QStringLiteral(":suppressions=") + sanitizers +
                                                         QStringLiteral("/lsan.supp"));
#endif
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QString::fromStdString("--gtest_filter=SanitizerProbeChild." + childCase)});
  if (!child.waitForFinished(120000)) {
    child.kill();
    child.waitForFinished(5000);
  }
  return QString::fromUtf8(child.readAll());
}

// Asks the fake file manager on the session bus to show an item, and waits for its answer.
bool askToShowAnItem() {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QStringLiteral("file:///probe")} << QString();
  const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
  return waitUntil([&] { return pending.isFinished(); }, 30s) && !pending.isError();
}

#if defined(__SANITIZE_THREAD__)

// Written by two threads with nothing ordering them: the race each probe makes (volatile, so
// that every write is made though nothing reads them). The threads see each other through
// relaxed atomics, which order nothing for ThreadSanitizer either.
volatile int probed = 0;

// Runs `first` on a thread of its own and `second` here once `first` has said so.
void raceOnProbed(const std::function<void(std::atomic<bool>& said)>& first, const std::function<void()>& second) {
  std::atomic<bool> said{false};
  std::atomic<bool> abandoned{false};
  std::thread other([&] {
    first(said);
    abandoned.store(true, std::memory_order_relaxed);
  });
  while (!said.load(std::memory_order_relaxed) && !abandoned.load(std::memory_order_relaxed)) std::this_thread::yield();
  if (said.load(std::memory_order_relaxed)) second();
  other.join();
}

// The fake file manager's slot writes what another thread writes.
TEST(SanitizerProbeChild, AFakesSlotRaces) {
  ensureCoreApplication();
  FakeFileManager fileManager;
  std::atomic<bool> shown{false};
  fileManager.setOnShowItems([&] {
    probed = 1;
    shown.store(true, std::memory_order_relaxed);
  });
  std::atomic<bool> asked{false};
  std::thread other([&] {
    while (!shown.load(std::memory_order_relaxed) && !asked.load(std::memory_order_relaxed)) std::this_thread::yield();
    if (shown.load(std::memory_order_relaxed)) probed = 2;
  });
  EXPECT_TRUE(askToShowAnItem());
  asked.store(true, std::memory_order_relaxed);
  other.join();
}

// A result whose destructor writes what another thread writes: the stored copy, freed with the
// future's last copy on a thread of its own.
struct RacyResult {
  RacyResult() = default;
  RacyResult(const RacyResult&) : stored(true) {}
  ~RacyResult() {
    if (stored) probed = 1;
  }
  bool stored = false;
};

TEST(SanitizerProbeChild, AResultsDestructorRaces) {
  std::optional<QFutureInterface<RacyResult>> promise(std::in_place);
  promise->reportStarted();
  promise->reportResult(RacyResult{});
  promise->reportFinished();
  EXPECT_EQ(promise->future().resultCount(), 1);
  raceOnProbed(
      [&](std::atomic<bool>& said) {
        promise.reset();
        said.store(true, std::memory_order_relaxed);
      },
      [] { probed = 2; });
}

// Two users of one finished future, each with a copy of it: one writes and drops its copy; the
// other, once it sees that, asks its own copy something and writes the same. Qt orders a copy's
// end before the last copy's end only, never before what another copy is asked.
void usersOfTwoCopiesOfOneFuture(const std::function<void(QFuture<int>&)>& ask) {
  QFutureInterface<int> promise;
  promise.reportStarted();
  promise.reportResult(7);
  promise.reportFinished();
  std::optional<QFuture<int>> first = promise.future();
  QFuture<int> second = promise.future();
  raceOnProbed(
      [&](std::atomic<bool>& said) {
        probed = 1;
        first.reset();
        said.store(true, std::memory_order_relaxed);
      },
      [&] {
        ask(second);
        probed = 2;
      });
}

TEST(SanitizerProbeChild, AFutureCopyAskedWhetherCanceled) {
  usersOfTwoCopiesOfOneFuture([](QFuture<int>& future) { EXPECT_FALSE(future.isCanceled()); });
}
TEST(SanitizerProbeChild, AFutureCopyAskedWhetherFinished) {
  usersOfTwoCopiesOfOneFuture([](QFuture<int>& future) { EXPECT_TRUE(future.isFinished()); });
}
TEST(SanitizerProbeChild, AFutureCopyWaitedFor) {
  usersOfTwoCopiesOfOneFuture([](QFuture<int>& future) { future.waitForFinished(); });
}
TEST(SanitizerProbeChild, AFutureCopyAskedForItsResult) {
  usersOfTwoCopiesOfOneFuture([](QFuture<int>& future) { EXPECT_EQ(future.result(), 7); });
}

// Each probe's race is reported, and nothing else is: what ThreadSanitizer is told of Qt (Qt
// D-Bus's thread reading the fake it delivers to, a future's hand-offs) still covers the rest.
TEST(SanitizerProbes, ThreadSanitizerReportsEachRaceOfOurs) {
  struct Probe {
    const char* child;
    const char* frame;  // of our own, in the report
  };
  const Probe probes[] = {
      {"AFakesSlotRaces", "FakeFileManager::ShowItems"},
      {"AResultsDestructorRaces", "~RacyResult"},
      {"AFutureCopyAskedWhetherCanceled", "usersOfTwoCopiesOfOneFuture"},
      {"AFutureCopyAskedWhetherFinished", "usersOfTwoCopiesOfOneFuture"},
      {"AFutureCopyWaitedFor", "usersOfTwoCopiesOfOneFuture"},
      {"AFutureCopyAskedForItsResult", "usersOfTwoCopiesOfOneFuture"},
  };
  for (const Probe& probe : probes) {
    const QString report = childReport(probe.child);
    EXPECT_TRUE(report.contains(QStringLiteral("[       OK ] SanitizerProbeChild.") + probe.child))
        << probe.child << " did not run to its end:\n" << report.toStdString();
    EXPECT_EQ(report.count(QStringLiteral("WARNING: ThreadSanitizer:")), 1) << probe.child << ":\n" << report.toStdString();
    EXPECT_EQ(report.count(QStringLiteral("WARNING: ThreadSanitizer: data race")), 1)
        << probe.child << ":\n" << report.toStdString();
    EXPECT_TRUE(report.contains(QString::fromLatin1(probe.frame))) << probe.child << ":\n" << report.toStdString();
  }
}

#else  // AddressSanitizer's tree, with LeakSanitizer

// What the fake file manager's slot allocates and loses.
void loseABlock() {
  int* volatile block = new int[64];
  block[0] = 1;
  block = nullptr;
}

TEST(SanitizerProbeChild, AFakesSlotLeaks) {
  ensureCoreApplication();
  FakeFileManager fileManager;
  fileManager.setOnShowItems(&loseABlock);
  EXPECT_TRUE(askToShowAnItem());
}

// The leak of a slot called over D-Bus is reported: no suppression names a frame it runs beneath.
TEST(SanitizerProbes, LeakSanitizerReportsALeakOfOursInAFakesSlot) {
  const QString report = childReport("AFakesSlotLeaks");
  EXPECT_TRUE(report.contains(QStringLiteral("[       OK ] SanitizerProbeChild.AFakesSlotLeaks"))) << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("ERROR: LeakSanitizer: detected memory leaks"))) << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("loseABlock"))) << report.toStdString();
}

#endif

}  // namespace
}  // namespace kestro::testing

#endif
