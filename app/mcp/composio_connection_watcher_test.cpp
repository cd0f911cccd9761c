/*
 * Drives the watcher on a manual clock and scheduler, so minutes of polling pass inside one
 * advance call. The fixture parks a task, feeds status answers from a script and records calls
 * with their times, receipts, flushes and resumed tasks. The tests then compare these records with
 * the expected poll times, argument sets, receipts and endings.
 */
#include "app/mcp/composio_connection_watcher.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/base/clock.h"
#include "app/base/user_defaults.h"
#include "app/mcp/pending_connection_defaults.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"

namespace kestro {
namespace {

using Watcher = ComposioConnectionWatcher;
using Detail = std::map<std::string, std::string>;

// Equality compares kind, detail and success, so an unexpected extra detail entry fails a test as
// well.
struct Receipt {
  std::string kind;
  Detail detail;
  bool success;
  bool operator==(const Receipt&) const = default;
};

class ConnectionWatch : public ::testing::Test {
 protected:
  ConnectionWatch() {
    // The store must hold the same text that begin gets, or the first poll ends the watch without
    // a call.
    store.noteStalled("email Bob the report", "gmail", std::nullopt);
    watcher.onConnected = [this](const std::string& task) { resumed.push_back(task); };
  }

  QCoro::Task<Watcher::CallResult> answer(Watcher::Arguments arguments) {
    calls.push_back({std::chrono::duration<double>(clock.monotonicNow() - start).count(), std::move(arguments)});
    // An empty script answers with a not-active text, so a watch keeps polling until it times out
    // or the task goes.
    if (script.empty()) co_return std::string("gmail: pending");
    Watcher::CallResult next = script.front();
    script.pop_front();
    co_return next;
  }
  std::vector<double> callTimes() const {
    std::vector<double> times;
    for (const auto& call : calls) times.push_back(call.first);
    return times;
  }
  // An empty Receipt is answered when nothing was recorded, so a comparison fails instead of
  // reading past the end.
  Receipt last() const { return receipts.empty() ? Receipt{} : receipts.back(); }

  testing::TempHome home;
  UserDefaults defaults{home.path() / "defaults.json"};
  ManualClock clock;
  ManualScheduler scheduler{clock};
  UserDefaultsPendingConnectionStorage storage{defaults};
  PendingConnectionTaskStore store{storage, [this] { return clock.now(); }};
  const MonoTime start = clock.monotonicNow();
  std::deque<Watcher::CallResult> script;
  std::vector<std::pair<double, Watcher::Arguments>> calls;
  std::vector<Receipt> receipts;
  int flushes = 0;
  std::vector<std::string> resumed;
  // Declared last, so it is destroyed first: its destructor cancels a running watch while the
  // scheduler and the records its lambdas use still exist.
  Watcher watcher{{.scheduler = scheduler,
                   .clock = clock,
                   .pendingTasks = store,
                   .invokeManageConnections = [this](Watcher::Arguments a) { return answer(std::move(a)); },
                   .receipts = {[this](const std::string& kind, const Detail& detail,
                                       bool success) { receipts.push_back({kind, detail, success}); },
                                [this] { ++flushes; }}}};
};

TEST_F(ConnectionWatch, PollsEveryFourSecondsThenEveryTenAndTimesOut) {
  watcher.begin("email Bob the report", "  GMail ");
  EXPECT_EQ(receipts.at(0), (Receipt{"connect_watch", {{"outcome", "started"}, {"toolkit", "gmail"}}, true}));
  scheduler.advance(3.9);
  EXPECT_TRUE(calls.empty());
  scheduler.advance(0.1);
  ASSERT_EQ(callTimes(), std::vector<double>{4});
  EXPECT_EQ(calls.at(0).second, (Watcher::Arguments{{"toolkit", "gmail"}}));
  scheduler.advance(80);
  const std::vector<double> times = callTimes();
  // The pause chosen at 60 s is still 4 s, giving 64; from 64 s on it is 10 s, giving 74 and 84.
  EXPECT_EQ(std::vector<double>(times.end() - 4, times.end()), (std::vector<double>{60, 64, 74, 84}));
  EXPECT_EQ(calls.back().second, (Watcher::Arguments{{"toolkit", "gmail"}}));  // not-active answers keep the rung

  scheduler.advance(400);  // to 484 s: its poll is the last; the cycle that begins past 480 s ends the watch
  EXPECT_EQ(callTimes().back(), 484);
  EXPECT_EQ(last(), (Receipt{"connect_watch", {{"outcome", "timed_out"}, {"toolkit", "gmail"}}, false}));
  EXPECT_EQ(flushes, 1);
  EXPECT_FALSE(watcher.isWatching());
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  EXPECT_TRUE(resumed.empty());
}

TEST_F(ConnectionWatch, AConnectionResumesTheTask) {
  script = {std::string("gmail: ACTIVE (connected 1 account)")};
  watcher.begin("email Bob the report", "gmail");
  scheduler.advance(4);
  // waited_s is the age at the start of the cycle, before its 4 s pause, so a connection found by
  // the first poll reads 0.
  EXPECT_EQ(last(), (Receipt{"connect_watch", {{"outcome", "connected"}, {"toolkit", "gmail"}, {"waited_s", "0"}}, true}));
  EXPECT_EQ(resumed, std::vector<std::string>{"email Bob the report"});
  EXPECT_FALSE(watcher.isWatching());

  // A failure moves to the empty map; a later not-active answer resets the count.
  resumed.clear();
  const Watcher::WatchError down{Watcher::WatchError::Kind::call, "MCP server 'composio' isn't connected."};
  // Two failures, a reset, two more failures: the count never reaches 3, so the sixth answer can
  // connect.
  script = {down, down, std::string("gmail: initiated"), down, down, std::string("gmail is now active")};
  watcher.begin("email Bob the report", "gmail");
  // Six polls 4 s apart, which with the one above makes seven calls in all; the last cycle began
  // at 20 s, hence the waited_s below.
  scheduler.advance(24);
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls.at(1).second, (Watcher::Arguments{{"toolkit", "gmail"}}));
  for (std::size_t i = 2; i < 7; ++i) EXPECT_EQ(calls.at(i).second, Watcher::Arguments{}) << i;
  EXPECT_EQ(last().detail.at("waited_s"), "20");
  EXPECT_EQ(resumed.size(), 1u);
}

TEST_F(ConnectionWatch, GivesUpAfterThreeFailuresInARow) {
  const std::string longError(300, 'e');
  // The third error is the one recorded, cut from 300 to 120 characters.
  script = {Watcher::WatchError{Watcher::WatchError::Kind::toolUnavailable, {}},
            Watcher::WatchError{Watcher::WatchError::Kind::call, "x"},
            Watcher::WatchError{Watcher::WatchError::Kind::call, longError}};
  watcher.begin("email Bob the report", "gmail");
  // The polls at 4, 8 and 12 s fail; the remaining 8 s show that no fourth call follows.
  scheduler.advance(20);
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(last(), (Receipt{"connect_watch",
                             {{"outcome", "gave_up"}, {"toolkit", "gmail"}, {"error", std::string(120, 'e')}},
                             false}));
  EXPECT_EQ(flushes, 1);
  // Without the integration server's tool registered, the default call fails at once.
  const Watcher::CallResult unavailable = testing::runTask(Watcher::invokeManageConnectionsDefault({}));
  ASSERT_TRUE(std::holds_alternative<Watcher::WatchError>(unavailable));
  EXPECT_EQ(std::get<Watcher::WatchError>(unavailable).description().substr(0, 40),
            "No connection-management tool (COMPOSIO_");
}

TEST_F(ConnectionWatch, EndsQuietlyWhenTheTaskIsGoneOrReplaced) {
  watcher.begin("email Bob the report", "   ");
  EXPECT_EQ(last(), (Receipt{"connect_watch", {{"outcome", "skipped_no_toolkit"}}, false}));
  EXPECT_EQ(flushes, 1);
  EXPECT_FALSE(watcher.isWatching());

  watcher.begin("email Bob the report", "gmail");
  scheduler.advance(4);
  // Cleared between polls, so the pause that ends at 8 s finds no task and the watch returns
  // before its call.
  store.clear();
  scheduler.advance(8);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(receipts.size(), 2u);  // skipped, started: no receipt for a resumed task

  // Two begins in a row: only the second watch polls.
  store.noteStalled("send the deck", "slack", std::nullopt);
  watcher.begin("email Bob the report", "gmail");
  watcher.begin("send the deck", "slack");
  scheduler.advance(4);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls.back().second, (Watcher::Arguments{{"toolkit", "slack"}}));
  // The one pending pause is the second watch's; the first one's was cancelled when begin replaced
  // it.
  EXPECT_EQ(scheduler.pendingCount(), 1u);
}

}  // namespace
}  // namespace kestro
