#include "core/threads/screen_watch_run.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using ScreenWatchRun::Ending;
using ScreenWatchRun::Outcome;

TEST(ScreenWatchRunTexts, EndingsReceiptsAndLabels) {
  Ending caught{Outcome::triggered, "the download bar is gone", "", 3, 21 * 60, 0.0123};
  EXPECT_EQ(ScreenWatchRun::endingText(caught),
            "SCREEN WATCH ALERT \u2014 the thing the user asked to be told about just happened: the download bar is "
            "gone Tell them RIGHT NOW, clearly and briefly. (Caught on check 3 after 21 minutes.)");
  Ending quick{Outcome::triggered, "", "", 1, 50, 0};
  EXPECT_EQ(ScreenWatchRun::endingText(quick),
            "SCREEN WATCH ALERT \u2014 the thing the user asked to be told about just happened. Tell them RIGHT NOW, "
            "clearly and briefly. (Caught on check 1 after 1 minutes.)");
  Ending failing{Outcome::evaluateFailed, "", std::string(200, 'e'), 0, 90, 0};
  EXPECT_EQ(ScreenWatchRun::endingText(failing),
            "The screen watch stopped \u2014 checking the screen kept failing (" + std::string(120, 'e') + ").");
  EXPECT_EQ(ScreenWatchRun::receiptError(failing), ScreenWatchRun::endingText(failing));
  EXPECT_FALSE(ScreenWatchRun::receiptError(caught));

  const auto receipt = ScreenWatchRun::receipt("bg-1", Ending{Outcome::captureFailed, "", "", 0, 20.0009, 0});
  EXPECT_EQ(receipt, (std::map<std::string, std::string>{{"task", "bg-1"},
                                                         {"outcome", "capture_failed"},
                                                         {"ticks", "0"},
                                                         {"duration_ms", "20000"},
                                                         {"cost_usd", "0.0000"}}));

  struct StatusCase {
    Outcome outcome;
    AgentThread::Status status;
  };
  for (const StatusCase& c : std::vector<StatusCase>{{Outcome::triggered, AgentThread::Status::finished},
                                                     {Outcome::durationCapped, AgentThread::Status::stopped},
                                                     {Outcome::dailyBudgetCapped, AgentThread::Status::stopped},
                                                     {Outcome::evaluatorOffContract, AgentThread::Status::failed},
                                                     {Outcome::cancelled, AgentThread::Status::cancelled}})
    EXPECT_EQ(ScreenWatchRun::status(c.outcome), c.status);

  EXPECT_EQ(ScreenWatchRun::progressLabel("spinner still turning", 2), "Watching \u2014 spinner still turning (check 2)");
  EXPECT_EQ(ScreenWatchRun::progressLabel("", 4), "Watching \u2014 not yet (check 4)");
  EXPECT_EQ(ScreenWatchRun::title(std::nullopt, "the build turns green"), "Watching: the build turns green");
  EXPECT_EQ(ScreenWatchRun::title(std::string(""), "x"), "Watching: x");
  EXPECT_EQ(ScreenWatchRun::title(std::string(" Mine "), "x"), " Mine ");
}

}  // namespace
}  // namespace kestro
