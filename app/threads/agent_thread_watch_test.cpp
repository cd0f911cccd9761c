/*
 * Drives whole screen watches through the real manager with scripted pictures, scripted checker
 * answers and a clock moved by hand, then compares the thread record, the receipt and the booked
 * cost. The rig replaces the manager's capture and evaluate functions, and its queues are consumed
 * one entry per call, falling back to a good picture and a NOT_YET answer once empty. A test
 * therefore fills the queues before it starts a watch, and moves time an interval at a time so
 * that the loop can react in between. The last test leaves the rig aside and runs the default
 * capture against a real X11 display.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "app/testing/test_window.h"
#include "app/testing/x11_session.h"
#include "app/threads/agent_thread_manager.h"
#include "app/threads/threads_test_support.h"
#include "core/text/text.h"

namespace kestro {
namespace {

using Status = AgentThread::Status;
using testing::ManagerRig;

// A watch whose pictures and checker answers are scripted, in order; an empty picture is a
// capture that failed, an error a checker call that failed.
struct WatchRig : ManagerRig {
  // Both lambdas capture this, so the rig has to stay at one address while a watch runs.
  WatchRig() {
    manager.watchCapture = [this](std::optional<Rect> region) -> QCoro::Task<std::optional<QByteArray>> {
      regions.push_back(region);
      // The front entry is read before it is popped. An empty queue means success, so a test that
      // scripts no captures gets a picture in each round.
      const bool fails = !captures.empty() && !captures.front();
      if (!captures.empty()) captures.pop_front();
      if (fails) co_return std::nullopt;
      co_return QByteArray("\xFF\xD8\xFF jpeg");
    };
    manager.watchEvaluate = [this](BackgroundSettings, std::string condition, QByteArray,
                                   std::shared_ptr<LLMCallControl>) -> QCoro::Task<LLMResult<WatchAnswer>> {
      conditions.push_back(condition);
      // This default answer keeps a watch waiting for as long as a test likes, at 1,000 input and
      // 10 output tokens a check.
      if (answers.empty()) co_return WatchAnswer{"NOT_YET: still waiting", LLMUsage{1000, 0, 0, 10}};
      LLMResult<WatchAnswer> answer = answers.front();
      answers.pop_front();
      co_return answer;
    };
  }
  // The spaces around the condition are deliberate: the manager has to trim them before the text
  // reaches the title and the checker.
  std::string watch(int interval = 10) {
    auto thread = manager.startScreenWatch("  the download bar is gone ", Rect{0, 0, 400, 300}, interval, std::nullopt);
    EXPECT_TRUE(thread);
    return thread ? thread->id : std::string();
  }
  // Moves time one interval at a time until the watch ends (at most `rounds` intervals).
  void runOut(const std::string& id, double interval, int rounds) {
    for (int i = 0; i < rounds && !ended(id); ++i) {
      // Counts captures as well as checks, because a failed capture never reaches the checker.
      // Without the wait for this number to grow, time could move on before the loop had begun its
      // next pause.
      const std::size_t before = conditions.size() + regions.size();
      advance(interval);
      testing::waitUntil([&] { return ended(id) || conditions.size() + regions.size() > before; },
                         std::chrono::milliseconds(2000));
    }
  }
  static LLMResult<WatchAnswer> says(std::string reply) { return WatchAnswer{std::move(reply), LLMUsage{1000, 0, 0, 10}}; }
  static LLMResult<WatchAnswer> fails() { return LLMCompletionError::http(500, "down"); }

  std::deque<bool> captures;
  std::deque<LLMResult<WatchAnswer>> answers;
  std::vector<std::optional<Rect>> regions;
  std::vector<std::string> conditions;
};

TEST(ScreenWatchRuns, AlertsWhenTheCheckerSeesTheMoment) {
  WatchRig rig;
  rig.answers = {WatchRig::says("NOT_YET: bar at 40%"), WatchRig::says("NOT_YET: bar at 80%"),
                 WatchRig::says("TRIGGERED: the download bar disappeared")};
  const std::string id = rig.watch(3);
  // With no title passed, the title is made from the trimmed condition.
  EXPECT_EQ(rig.get(id).title, "Watching: the download bar is gone");
  EXPECT_EQ(rig.get(id).status, Status::running);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.conditions.size() == 1; }));  // the first check at once
  EXPECT_EQ(rig.conditions[0], "the download bar is gone");
  // An interval of 3 s is raised to 10 s.
  rig.advance(9.9);
  testing::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(rig.conditions.size(), 1u);
  // 9.9 s and 0.1 s complete the raised interval of 10 s, so the second check is due now and not
  // before.
  rig.advance(0.1);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.conditions.size() == 2; }));
  EXPECT_EQ(rig.get(id).progress, "Watching \u2014 bar at 80% (check 2)");
  rig.runOut(id, 10, 3);
  const AgentThread ended = rig.get(id);
  EXPECT_EQ(ended.status, Status::finished);
  // Check 3 comes 20 s after the start, yet the text says 1 minutes: the count shown does not fall
  // to zero.
  EXPECT_EQ(ended.result,
            "SCREEN WATCH ALERT \u2014 the thing the user asked to be told about just happened: the download bar "
            "disappeared Tell them RIGHT NOW, clearly and briefly. (Caught on check 3 after 1 minutes.)");
  EXPECT_EQ(ended.stepCount, 3);
  const auto receipts = rig.receiptsOf("screen_watch_run");
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].detail.at("ticks"), "3");
  EXPECT_EQ(receipts[0].detail.at("outcome"), "triggered");
  // Two pauses of 10 s on the rig's clock, 9.9 + 0.1 and then 10, make exactly 20,000 ms; real
  // waiting time does not enter.
  EXPECT_EQ(receipts[0].detail.at("duration_ms"), "20000");
  EXPECT_TRUE(receipts[0].success);
  // Three checks of 1,000 input and 10 output tokens on Haiku, booked once at the end.
  ASSERT_EQ(rig.spent.size(), 1u);
  // One check costs (1000 * 1 + 10 * 5) / 1e6 = 0.00105 dollars, so three make 0.00315 in a single
  // booking.
  EXPECT_NEAR(rig.spent[0], 3 * (1000 * 1.0 + 10 * 5.0) / 1e6, 1e-12);
  ASSERT_EQ(rig.announced.size(), 1u);
  EXPECT_EQ(rig.regions[0], (Rect{0, 0, 400, 300}));
}

// Three failures in a row end a watch. Captures have a counter of their own, while failed calls
// and unreadable answers share one, and the failure that reaches the limit decides the outcome.
TEST(ScreenWatchRuns, StopsAfterThreeFailuresOfAKind) {
  struct Case {
    std::string label;
    std::deque<bool> captures;
    std::deque<LLMResult<WatchAnswer>> answers;
    std::string outcome;
    std::string ticks;
    std::string result;
  };
  // Ticks count answers that arrived, not rounds. In the third case two calls fail and "Maybe?" is
  // the third failure, so the outcome is evaluator_off_contract with 1 tick. In the last case the
  // NOT_YET resets the count after two failures, and three more are needed. An empty result leaves
  // the text unchecked.
  const std::vector<Case> cases{
      {"captures", {false, false, false}, {}, "capture_failed", "0",
       "The screen watch stopped \u2014 Kestro couldn't see the screen (screen viewing off, display "
       "asleep, or a password field active)."},
      {"a capture between failures resets them", {false, false, true, false, false, false},
       {WatchRig::says("NOT_YET: waiting")}, "capture_failed", "1", ""},
      {"calls then an answer off contract", {}, {WatchRig::fails(), WatchRig::fails(), WatchRig::says("Maybe?")},
       "evaluator_off_contract", "1",
       "The screen watch stopped \u2014 the checker stopped answering sensibly. Ask me to start a fresh watch."},
      {"a verdict between failures resets them", {},
       {WatchRig::fails(), WatchRig::fails(), WatchRig::says("NOT_YET: x"), WatchRig::fails(), WatchRig::fails(),
        WatchRig::fails()},
       "evaluate_failed", "1", ""},
  };
  for (const Case& c : cases) {
    WatchRig rig;
    rig.captures = c.captures;
    rig.answers = c.answers;
    const std::string id = rig.watch();
    // Ten intervals are ample: the longest case has six rounds, the first at once, and so needs
    // five pauses.
    rig.runOut(id, 10, 10);
    const AgentThread ended = rig.get(id);
    EXPECT_EQ(ended.status, Status::failed) << c.label;
    const auto receipts = rig.receiptsOf("screen_watch_run");
    ASSERT_EQ(receipts.size(), 1u) << c.label;
    EXPECT_EQ(receipts[0].detail.at("outcome"), c.outcome) << c.label;
    EXPECT_EQ(receipts[0].detail.at("ticks"), c.ticks) << c.label;
    EXPECT_EQ(receipts[0].error, ended.result) << c.label;
    if (!c.result.empty()) EXPECT_EQ(ended.result, c.result) << c.label;
  }
}

// Eight hours are 28,800 s, or 48 pauses of 600 s. The check at exactly 28,800 s still runs
// because the limit has to be exceeded, which gives at most 49 checks; the round at 29,400 s ends
// the watch.
TEST(ScreenWatchRuns, EndsAfterEightHours) {
  WatchRig rig;
  const std::string id = rig.watch(600);
  rig.runOut(id, 600, 60);
  const AgentThread ended = rig.get(id);
  EXPECT_EQ(ended.status, Status::stopped);
  EXPECT_LE(rig.conditions.size(), 49u);
  EXPECT_EQ(ended.result, "Stopped watching after 8 hours (" + std::to_string(rig.conditions.size()) +
                              " checks) \u2014 the condition never happened. Ask me to start a fresh watch if you "
                              "still want it.");
  EXPECT_EQ(rig.receiptsOf("screen_watch_run")[0].detail.at("outcome"), "duration_capped");
}

TEST(ScreenWatchRuns, ACancelDuringThePauseEndsItAtOnceAndBooksOnce) {
  WatchRig rig;
  const std::string id = rig.watch(600);
  // A step count of 1 shows that the first check has been recorded. Time is never advanced after
  // that, so the watch can end only if the cancellation cuts the 600 s pause short.
  ASSERT_TRUE(testing::waitUntil([&] { return rig.get(id).stepCount == 1; }));
  rig.manager.cancel(id);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.receiptsOf("screen_watch_run").size() == 1; }));
  EXPECT_EQ(rig.conditions.size(), 1u);
  EXPECT_EQ(rig.receiptsOf("screen_watch_run")[0].detail.at("outcome"), "cancelled");
  EXPECT_FALSE(rig.receiptsOf("screen_watch_run")[0].success);
  EXPECT_EQ(rig.get(id).status, Status::cancelled);
  EXPECT_EQ(rig.get(id).result, "");
  // The cost of the check already made is booked although the watch was cancelled.
  EXPECT_EQ(rig.spent.size(), 1u);
  EXPECT_TRUE(rig.announced.empty());
}

TEST(ScreenWatchRuns, ABudgetEndsTheWatch) {
  WatchRig rig;
  // Less than the 0.00105 dollars of one check, so the first check runs and the round after it
  // stops.
  rig.settings.backgroundRunBudgetUSD = 0.001;
  const std::string id = rig.watch();
  rig.runOut(id, 10, 5);
  EXPECT_EQ(rig.get(id).status, Status::stopped);
  EXPECT_TRUE(text::startsWith(rig.get(id).result, "Stopped watching after 1 minutes (1 checks)")) << rig.get(id).result;

  WatchRig daily;
  daily.spent.push_back(3.0);  // today's $3 is used up
  EXPECT_FALSE(daily.manager.startScreenWatch("x", std::nullopt, 10, std::nullopt));
  // The spending is cleared as well, so that this refusal comes from the missing settings provider
  // and not from the daily cap.
  daily.manager.settingsProvider = nullptr;
  daily.spent.clear();
  EXPECT_FALSE(daily.manager.startScreenWatch("x", std::nullopt, 10, std::nullopt));
}

TEST(ScreenWatchOnX11, TheDefaultCaptureOfARegionIsAJpeg) {
  KESTRO_REQUIRE_X11_SESSION();
  // An application has to exist before the first capture, because the capture objects are made
  // once per process and stay empty if there was none at that moment.
  testing::ensureCoreApplication();
  ASSERT_TRUE(BackgroundServices::screenCaptureAvailable());
  // A red window of another process is what the watch looks at.
  testing::TestWindow window("Download progress", QRect(200, 150, 400, 300), "#e02020");
  ASSERT_TRUE(window.start()) << window.error().toStdString();
  const QRect inside = window.geometry();
  const Rect region{static_cast<double>(inside.x()), static_cast<double>(inside.y()), static_cast<double>(inside.width()),
                    static_cast<double>(inside.height())};
  QImage decoded;
  // The window manager may still be mapping it: wait for the colour rather than for a time.
  ASSERT_TRUE(testing::waitUntil([&] {
    const std::optional<QByteArray> picture = testing::runTask(BackgroundServices::screenCapture()(region));
    if (!picture || !picture->startsWith(QByteArray("\xFF\xD8\xFF"))) return false;
    decoded = QImage::fromData(*picture, "JPEG");
    const QColor centre = decoded.pixelColor(decoded.width() / 2, decoded.height() / 2);
    // The window is #e02020, that is 224, 32, 32. The wide bounds leave room for what JPEG
    // compression does to the colour.
    return centre.red() > 180 && centre.green() < 80 && centre.blue() < 80;
  }));
  // Equal sizes show that the region was neither scaled nor cropped on its way to the model.
  EXPECT_EQ(decoded.size(), QSize(inside.width(), inside.height()));
  // Without a region the whole main display is taken.
  const std::optional<QByteArray> whole = testing::runTask(BackgroundServices::screenCapture()(std::nullopt));
  ASSERT_TRUE(whole);
  const QImage screen = QImage::fromData(*whole, "JPEG");
  // Holds on a session whose main display is 1280 by 800.
  EXPECT_EQ(screen.size(), QSize(1280, 800));
  // The pictures are kept for viewing only when this variable names a folder; nothing is checked
  // here.
  if (const char* folder = std::getenv("KESTRO_THREADS_SNAPSHOT_DIR")) {
    decoded.save(QString::fromUtf8(folder) + "/screen-watch-region.png");
    screen.save(QString::fromUtf8(folder) + "/screen-watch-display.png");
  }
}

}  // namespace
}  // namespace kestro
