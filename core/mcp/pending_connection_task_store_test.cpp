/*
 * Exercises a store that parks one stalled task, with an optional toolkit and notes, until the
 * user connects an app. The fixture gives it an in-memory key-value storage and a hand-moved
 * clock, so tests can drive expiry and also plant or inspect raw records behind the store's back.
 * The cases cover parking and expiry, when a new message replaces the parked task or counts as a
 * go-ahead, when a success should clear it, and use from two threads at once.
 */
#include "core/mcp/pending_connection_task_store.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <variant>

namespace kestro {
namespace {

using namespace std::chrono_literals;
using Store = PendingConnectionTaskStore;

// Every method locks, because the race test reaches the same map from two threads. Tests also read
// `values` directly without the lock, which holds only while no other thread is running.
class MemoryStorage : public Store::Storage {
 public:
  std::optional<std::string> string(const std::string& key) const override {
    std::lock_guard<std::mutex> guard(mutex);
    const auto it = values.find(key);
    // A value stored under the other type reads as absent instead of making std::get throw.
    if (it == values.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
    return std::get<std::string>(it->second);
  }
  std::optional<double> number(const std::string& key) const override {
    std::lock_guard<std::mutex> guard(mutex);
    const auto it = values.find(key);
    if (it == values.end() || !std::holds_alternative<double>(it->second)) return std::nullopt;
    return std::get<double>(it->second);
  }
  void setString(const std::string& key, const std::string& value) override {
    std::lock_guard<std::mutex> guard(mutex);
    values[key] = value;
  }
  void setNumber(const std::string& key, double value) override {
    std::lock_guard<std::mutex> guard(mutex);
    values[key] = value;
  }
  void remove(const std::string& key) override {
    std::lock_guard<std::mutex> guard(mutex);
    values.erase(key);
  }

  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex;
  std::map<std::string, std::variant<std::string, double>> values;
};

// GoogleTest builds a new fixture for each test, so every case starts with empty storage.
// `storage` is declared before `store` because the store is constructed from it and must be
// destroyed first.
class PendingTask : public ::testing::Test {
 protected:
  // Time moves only when a test adds to this value; the store sees the change through its lambda.
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'800'000'000)};
  MemoryStorage storage;
  Store store{storage, [this] { return now; }};
};

TEST_F(PendingTask, ParksTrimsAndExpiresAfterThirtyMinutes) {
  store.noteStalled("  send the report to Bob \n", "  GoogleDocs ", "  drafted it \n");
  EXPECT_EQ(store.pendingTask(), "send the report to Bob");
  EXPECT_EQ(store.pendingToolkit(), "googledocs");
  EXPECT_EQ(store.pendingNotes(), "drafted it");
  // The date is kept as a double of seconds since the epoch. std::get would throw if it had been
  // written as a string.
  EXPECT_EQ(std::get<double>(storage.values.at(Store::dateKey)), 1'800'000'000.0);

  // The limit is inclusive: an age of exactly 1800 s is still fresh, while 1800.5 s is expired.
  now += 1800s;
  EXPECT_EQ(store.pendingTask(), "send the report to Bob");
  now += 500ms;
  EXPECT_EQ(store.pendingToolkit(), std::nullopt);
  EXPECT_TRUE(storage.values.empty());  // all four keys removed
  EXPECT_EQ(store.pendingTask(), std::nullopt);
}

TEST_F(PendingTask, RecordsWithoutAValidDateAreRemoved) {
  storage.setString(Store::taskKey, "t");
  storage.setString(Store::toolkitKey, "gmail");
  // The read itself does the cleanup, and it takes the toolkit away along with the undated task.
  EXPECT_EQ(store.pendingTask(), std::nullopt);
  EXPECT_TRUE(storage.values.empty());

  storage.setString(Store::taskKey, "t");
  storage.setNumber(Store::dateKey, 0);
  EXPECT_EQ(store.pendingTask(), std::nullopt);
  EXPECT_TRUE(storage.values.empty());

  // A date in the future (the clock was set back) is fresh.
  storage.setString(Store::taskKey, "t");
  // 9000 s ahead of the fixture's clock, so the age is negative and never passes the limit.
  storage.setNumber(Store::dateKey, 1'800'009'000.0);
  EXPECT_EQ(store.pendingTask(), "t");
  // An empty task is no task, and nothing is removed.
  storage.setString(Store::taskKey, "");
  EXPECT_EQ(store.pendingTask(), std::nullopt);
  // The task and date keys remain.
  EXPECT_EQ(storage.values.size(), 2u);
}

TEST_F(PendingTask, NoteStalledEdgeCases) {
  // The task is blank once trimmed, so the toolkit and notes are not written either.
  store.noteStalled("   ", "gmail", "n");
  EXPECT_TRUE(storage.values.empty());

  store.noteStalled("email Ann", "gmail", "first notes");
  store.noteStalled("email Ann again", " ", std::nullopt);  // replaces, and removes toolkit and notes
  EXPECT_EQ(store.pendingTask(), "email Ann again");
  EXPECT_EQ(store.pendingToolkit(), std::nullopt);
  EXPECT_EQ(store.pendingNotes(), std::nullopt);

  // Notes are cut to their first 1200 characters, not rejected.
  store.noteStalled("long", "x", std::string(5000, 'n'));
  EXPECT_EQ(store.pendingNotes(), std::string(1200, 'n'));
}

TEST_F(PendingTask, AGoAheadNeverReplacesTheParkedTask) {
  store.noteStalled("add the meeting to my calendar", "googlecalendar", "found the slot");
  // The differing toolkit argument alone does not make this a new ask. The text names no app, so
  // it stays a go-ahead and the parked toolkit and notes survive too.
  store.noteStalled("continue", "slack", std::nullopt);
  EXPECT_EQ(store.pendingTask(), "add the meeting to my calendar");
  EXPECT_EQ(store.pendingToolkit(), "googlecalendar");
  EXPECT_EQ(store.pendingNotes(), "found the slot");

  store.clear();
  store.noteStalled("continue", std::nullopt, std::nullopt);  // nothing parked: parked itself
  EXPECT_EQ(store.pendingTask(), "continue");
}

TEST_F(PendingTask, ANewAskForAnotherAppIsNoGoAhead) {
  // "connect my Slack" while a Notion task waits: parked as the new task, not swallowed.
  store.noteStalled("write the weekly notes page", "notion", std::nullopt);
  store.noteStalled("connect my Slack", "slack", std::nullopt);
  EXPECT_EQ(store.pendingTask(), "connect my Slack");
  EXPECT_EQ(store.pendingToolkit(), "slack");
  // "now do the same for Notion" while the Slack task waits: the same.
  store.noteStalled("now do the same for Notion", "notion", std::nullopt);
  EXPECT_EQ(store.pendingTask(), "now do the same for Notion");

  // A finished ask naming another app does not clear the parked one.
  store.noteStalled("write the weekly notes page", "notion", std::nullopt);
  EXPECT_FALSE(store.shouldClearAfterSuccess("connect my Slack", "slack"));
  // With no toolkit passed, the other app is recognised from the text alone.
  EXPECT_FALSE(store.shouldClearAfterSuccess("now do the same for Slack", std::nullopt));
  EXPECT_EQ(store.pendingTask(), "write the weekly notes page");
  // Naming the parked app itself is still a go-ahead.
  EXPECT_TRUE(store.shouldClearAfterSuccess("ok I connected notion", std::nullopt));
  store.noteStalled("done, notion is connected", "notion", std::nullopt);
  EXPECT_EQ(store.pendingTask(), "write the weekly notes page");
  // A parked task without a toolkit: any named app makes a new ask.
  store.noteStalled("write the weekly notes page", std::nullopt, std::nullopt);
  EXPECT_FALSE(store.shouldClearAfterSuccess("connect my Slack", "slack"));
}

TEST_F(PendingTask, ShouldClearAfterSuccess) {
  EXPECT_FALSE(store.shouldClearAfterSuccess("anything", "gmail"));  // nothing pending
  store.noteStalled("email Ann the deck", "gmail", std::nullopt);
  // The same text as the parked task matches after trimming. These calls only answer the question:
  // the task stays parked from one to the next.
  EXPECT_TRUE(store.shouldClearAfterSuccess("  email Ann the deck \n", std::nullopt));
  EXPECT_TRUE(store.shouldClearAfterSuccess("Connection finished \u2014 continue my earlier task now.", std::nullopt));
  // The text differs, but the toolkit matches the parked one regardless of case.
  EXPECT_TRUE(store.shouldClearAfterSuccess("email Bob instead", "GMAIL"));
  EXPECT_FALSE(store.shouldClearAfterSuccess("email Bob instead", "outlook"));
  EXPECT_FALSE(store.shouldClearAfterSuccess("email Bob instead", std::nullopt));
  store.noteStalled("email Ann the deck", std::nullopt, std::nullopt);
  EXPECT_FALSE(store.shouldClearAfterSuccess("email Bob instead", "gmail"));  // no toolkit stored
}

TEST(PendingConnectionTaskStore, BareResumePhrases) {
  struct Case {
    const char* text;
    bool bare;
  };
  // Phrases are judged with punctuation and case ignored, and the length limit is eight words:
  // seven numbers plus "continue" pass, eight plus "continue" do not.
  const Case cases[] = {
      {"done", true},
      {"Signed in!", true},
      {"ok, I'm signed in now", true},
      {"please go ahead and send it", true},
      {"try it again", true},
      {"I reconnected it", false},  // "connected" only inside a longer word
      {"one two three four five six seven continue", true},
      {"one two three four five six seven eight continue", false},  // nine words
      {"", false},
      {"  ...  ", false},
      {"what's the weather", false},
  };
  for (const auto& c : cases) {
    // Names the phrase in a failure message, since all cases share one assertion.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Store::isBareResumePhrase(c.text), c.bare);
  }
  // Leaving out the second argument differs from passing nullopt. Omitted, a named app is not held
  // against the phrase; nullopt means the parked task has no toolkit, so any named app makes a new
  // ask.
  EXPECT_TRUE(Store::isBareResumePhrase("connect my Slack"));
  EXPECT_FALSE(Store::isBareResumePhrase("connect my Slack", std::string("notion")));
  EXPECT_TRUE(Store::isBareResumePhrase("connect my Slack", std::string("slack")));
  EXPECT_FALSE(Store::isBareResumePhrase("connect my Slack", std::nullopt));
  EXPECT_TRUE(Store::isBareResumePhrase("continue", std::nullopt));
}

TEST_F(PendingTask, TheRunAndTheWatcherRace) {
  std::thread run([this] {
    for (int i = 0; i < 300; ++i) {
      store.noteStalled("task " + std::to_string(i), "gmail", "notes");
      // The text equals the task just parked, and only this thread parks, so every round ends with
      // a clear.
      if (store.shouldClearAfterSuccess("task " + std::to_string(i), "gmail")) store.clear();
    }
  });
  std::thread watcher([this] {
    for (int i = 0; i < 300; ++i) {
      // The two reads are separate calls, so they may straddle a clear or a new task. Only the
      // toolkit, the same in every round, can be checked, and only when both are present.
      const auto task = store.pendingTask();
      const auto toolkit = store.pendingToolkit();
      if (task && toolkit) EXPECT_EQ(*toolkit, "gmail");
    }
  });
  run.join();
  watcher.join();
  // Checked after both joins: the last round has cleared its task, and the watcher parks nothing.
  EXPECT_EQ(store.pendingTask(), std::nullopt);
}

}  // namespace
}  // namespace kestro
