/*
 * Checks the parked task against real user defaults in a temporary home: first through a file that
 * is reopened with a clock the test moves by hand, then through the shared store.
 */
#include "app/mcp/pending_connection_defaults.h"

#include "app/base/user_defaults.h"
#include "app/testing/temp_home.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace std::chrono_literals;
using Store = PendingConnectionTaskStore;

TEST(PendingConnectionDefaults, TheParkedTaskSurvivesARelaunch) {
  testing::TempHome home;
  const auto file = home.path() / "defaults.json";
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'800'000'000)};
  {
    // The scope ends the first defaults object before the file is opened again, so what follows
    // can come only from disk.
    UserDefaults defaults(file);
    UserDefaultsPendingConnectionStorage storage(defaults);
    // The lambda captures `now` by reference, so advancing the variable moves the store's clock.
    Store store(storage, [&] { return now; });
    store.noteStalled("share the budget sheet", "GoogleSheets", "made the copy");
    EXPECT_EQ(defaults.kind(Store::dateKey), UserDefaults::Kind::Double);
    EXPECT_EQ(defaults.doubleValue(Store::dateKey), 1'800'000'000.0);
  }
  UserDefaults reloaded(file);
  EXPECT_EQ(reloaded.stringValue("Kestro.pendingConnectionTask"), "share the budget sheet");
  // The toolkit was given as "GoogleSheets": the store writes it in lower case.
  EXPECT_EQ(reloaded.stringValue("Kestro.pendingConnectionToolkit"), "googlesheets");
  EXPECT_EQ(reloaded.stringValue("Kestro.pendingConnectionNotes"), "made the copy");
  UserDefaultsPendingConnectionStorage storage(reloaded);
  Store store(storage, [&] { return now; });
  now += 1000s;
  EXPECT_EQ(store.pendingTask(), "share the budget sheet");
  // An integer date (written by hand or by another tool) reads as seconds too.
  reloaded.setInteger(Store::dateKey, 1'800'000'000);
  EXPECT_EQ(store.pendingToolkit(), "googlesheets");
  // The clock is now 2000 seconds past the parked date. The task was still there at 1000, so it
  // expires somewhere between the two.
  now += 1000s;
  EXPECT_EQ(store.pendingTask(), std::nullopt);
  // A fresh object reads the file again, showing that the expired read erased the keys on disk
  // too.
  EXPECT_TRUE(UserDefaults(file).keys().empty());
}

TEST(PendingConnectionDefaults, SharedStoreUsesTheStandardDefaults) {
  testing::TempHome home;
  PendingConnectionTasks::shared().noteStalled("post the notes to slack", "slack", std::nullopt);
  EXPECT_EQ(UserDefaults::standard().stringValue(Store::taskKey), "post the notes to slack");
  EXPECT_EQ(PendingConnectionTasks::shared().pendingToolkit(), "slack");
  // The shared store lives on after this test, so the task is cleared here.
  PendingConnectionTasks::shared().clear();
  EXPECT_FALSE(UserDefaults::standard().contains(Store::taskKey));
}

}  // namespace
}  // namespace kestro
