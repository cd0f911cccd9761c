/*
 * Runs the guide tools against a simulated desktop and checks what they hand to the swarm, what
 * they answer and which receipts they log. Each test builds a Rig, which wires GuideTools to
 * recording fakes and a hand-driven scheduler. Rig::run finds a tool by name in a fresh handler
 * table, starts its task and advances simulated time until it ends. The tests then read the fakes'
 * lists, which grow with each call on the same Rig, so an index such as draws[1] depends on the
 * order of the calls.
 */
#include "app/tools/guide_tools.h"

#include <gtest/gtest.h>

#include "app/guides/desktop_seams.h"
#include "app/guides/user_step_waiter.h"
#include "app/testing/event_loop.h"
#include "app/tools/sim_desktop_rig.h"
#include "platform/sim/sim_input_monitor.h"

namespace kestro {
namespace {

using SketchPlan::Kind;

// Renders nothing and keeps the arguments by value, so a test can still read them after the tool's
// task has ended.
class RecordingSwarm final : public SwarmLayout::PointingSwarm {
 public:
  struct Point_ {
    Rect rect;
    std::optional<std::string> note;
    double seconds;
    std::string style;
  };
  void point(const Rect& rect, const std::optional<std::string>& note, double seconds,
             const std::string& style) override {
    points.push_back({rect, note, seconds, style});
  }
  SwarmLayout::RenderResult draw(const std::vector<SketchPlan::Shape>& shapes, double stepSeconds,
                                 bool clearSceneFirst) override {
    draws.push_back({shapes, stepSeconds, clearSceneFirst});
    // The answer is the same whatever was drawn. Its 2.5 comes back as the delay in scheduleTrace,
    // which is how the sketch test sees that the tool passes it on.
    return {std::vector<Point>{{1, 1}, {9, 9}}, 2.5};
  }
  void scheduleTrace(std::vector<Point> polyline, double after) override { traces.push_back({polyline, after}); }
  void clearAll() override { ++clears; }

  struct Draw {
    std::vector<SketchPlan::Shape> shapes;
    double stepSeconds;
    bool clear;
  };
  std::vector<Point_> points;
  std::vector<Draw> draws;
  std::vector<std::pair<std::vector<Point>, double>> traces;
  int clears = 0;
};

// Answers with the same chain whatever point is asked for. It starts empty, which gives the snap
// nothing to align to, so a test that wants a snap fills it first.
class FixedChain final : public guides::FrameChainReader {
 public:
  std::vector<PointSnap::ChainEntry> frameChain(double, double) override { return chain; }
  std::vector<PointSnap::ChainEntry> chain;
};

// The members stand in order of dependency: the desktop, the waiter and the tools take the
// scheduler declared before them, and the tools come last because they refer to nearly everything
// above. Destruction runs the other way, so the tools go first.
struct Rig {
  Rig() {
    // One screen, 1440 points wide from x = 0, so its last column is 1439. The off-screen cases
    // are measured from this edge: x = 1490 lies 50 points past it and x = 1590 lies 150 past it.
    desktop.screens.setScreens({platform::SimScreens::screen({0, 0, 1440, 900}, 2, 1, true)});
    desktop.capture.setScale(2);
  }
  ManualScheduler scheduler;
  testing::SimSetupDesktop desktop{scheduler, scheduler.clock(), TurnRoutingContext::shared()};
  RecordingSwarm swarm;
  platform::SimInputMonitor monitor;
  guides::UserStepWaiter waiter{scheduler, scheduler.clock(), monitor};
  FixedChain chain;
  bool traceEnabled = true;
  int sketchClears = 0;
  std::vector<std::pair<std::string, ReceiptDetail>> receipts;
  // The initializers must follow the field order of Services. The nullptr leaves out the snap to
  // edges in a capture, so of the two snaps just the one through chain can run. The lambdas hold
  // this, so a Rig must stay where it was built.
  GuideTools tools{{desktop.controller, desktop.screens, swarm, waiter, desktop.regions,
                    desktop.screenTools.viewScreenMemory(), desktop.workspace, scheduler, scheduler.clock(), &chain,
                    nullptr, [this] { return traceEnabled; }, [this] { ++sketchClears; },
                    [this](std::string_view kind, const ReceiptDetail& d, bool, std::optional<std::string>) {
                      receipts.emplace_back(std::string(kind), d);
                    }}};

  // The table is local but outlives the loop below, so the handler that started the task exists
  // for as long as the task is being driven.
  ToolExecutionResult run(std::string name, std::map<std::string, std::string> args, ToolCallContext context = {}) {
    ToolHandlerTable table;
    tools.registerInto(table);
    ToolCall call;
    call.name = name;
    call.arguments = std::move(args);
    auto result = testing::start((*table.find(name))(call, context));
    // 4000 steps of 0.05 s make 200 simulated seconds, more than the 180 s to which a wait is
    // clamped. The result is read right after the loop without a test, so a tool run through here
    // has to finish within that span.
    for (int i = 0; i < 4000 && !*result; ++i) scheduler.advance(0.05);
    return **result;
  }
};

class GuideToolsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
};

TEST_F(GuideToolsTest, PointAtRectGroundsStylesNotesAndTimes) {
  // The expected times fit 3 s plus 0.085 s a character, with a floor of 9 s and a ceiling on the
  // length. 100 characters give 3 + 8.5 = 11.5; 40 would give 6.4 and are raised to 9; say220
  // holds 300 characters, which count as 220 and give 3 + 18.7 = 21.7.
  const std::string say40(40, 's'), say100(100, 's'), say220(300, 's');
  struct Case {
    std::map<std::string, std::string> args;
    std::optional<Rect> shown;  // none: refused
    std::string style;
    double seconds;
    std::string messagePart;
  };
  // One refusal covers several kinds of bad number: a zero width, "nan" and "inf", which many
  // number parsers accept, and 1e300, which is finite but far beyond any screen.
  const std::string numeric = "point_at_rect needs numeric 'x', 'y', 'width', 'height' (top-left-origin screen points).";
  // The clamp works on the center, not on the edges. In the first row the center is 1470 + 20 =
  // 1490, 50 points off the screen; it moves to 1439, so x becomes 1439 - 20 = 1419 and the
  // rectangle still hangs over the edge. In the second row the center, 1590, is 150 points off and
  // the call is refused.
  const std::vector<Case> cases = {
      {{{"x", "1470"}, {"y", "100"}, {"width", "40"}, {"height", "20"}}, Rect{1419, 100, 40, 20}, "ring", 4.5,
       "narrate it now"},
      {{{"x", "1570"}, {"y", "100"}, {"width", "40"}, {"height", "20"}}, std::nullopt, "", 0,
       "That rect (center 1590,110) is nowhere near any screen — the pixel→point conversion is off."},
      {{{"x", "10"}, {"y", "10"}, {"width", "0"}, {"height", "20"}}, std::nullopt, "", 0, numeric},
      {{{"x", "nan"}, {"y", "10"}, {"width", "5"}, {"height", "20"}}, std::nullopt, "", 0, numeric},
      {{{"x", "inf"}, {"y", "10"}, {"width", "5"}, {"height", "20"}}, std::nullopt, "", 0, numeric},
      {{{"x", "1e300"}, {"y", "10"}, {"width", "5"}, {"height", "20"}}, std::nullopt, "", 0, numeric},
      {{{"x", "10"}, {"y", "10"}, {"width", "50"}, {"height", "20"}, {"style", " Underline "}, {"say", say40}},
       Rect{10, 10, 50, 20}, "underline", 9, "circling it on the user's screen (their own mouse was left alone)."},
      {{{"x", "10"}, {"y", "10"}, {"width", "50"}, {"height", "20"}, {"style", "zigzag"}, {"say", say100}},
       Rect{10, 10, 50, 20}, "ring", 11.5, "Pointing at that spot — a swarm"},
      {{{"x", "10"}, {"y", "10"}, {"width", "50"}, {"height", "20"}, {"style", "ARROW"}, {"say", say220}},
       Rect{10, 10, 50, 20}, "arrow", 21.7, "Pointing at that spot"},
  };
  for (const Case& c : cases) {
    // A new Rig for each row keeps the recorded points of earlier rows out of the count.
    Rig rig;
    const auto result = rig.run("point_at_rect", c.args);
    EXPECT_NE(result.humanMessage.find(c.messagePart), std::string::npos) << result.humanMessage;
    if (!c.shown) {
      EXPECT_FALSE(result.success);
      EXPECT_TRUE(rig.swarm.points.empty());
      continue;
    }
    ASSERT_EQ(rig.swarm.points.size(), 1u) << result.humanMessage;
    EXPECT_EQ(rig.swarm.points[0].rect, *c.shown);
    EXPECT_EQ(rig.swarm.points[0].style, c.style);
    EXPECT_NEAR(rig.swarm.points[0].seconds, c.seconds, 1e-9);
    EXPECT_EQ(result.humanMessage.find("aligned"), std::string::npos);
  }
  // A 60-character note is cut to its first 40; a snap moves the target and says by how much.
  Rig rig;
  // The frame found has the size of the given rectangle but another place. The reported offset is
  // given minus found: centers 120,60 and 108,63 differ by 12,-3.
  rig.chain.chain = {{std::string("AXButton"), Rect{88, 53, 40, 20}}};
  const auto result = rig.run("point_at_rect", {{"x", "100"}, {"y", "50"}, {"width", "40"}, {"height", "20"},
                                                {"note", std::string(60, 'n')}, {"say", "Here it is."}});
  ASSERT_EQ(rig.swarm.points.size(), 1u);
  EXPECT_EQ(rig.swarm.points[0].note, std::string(40, 'n'));
  EXPECT_EQ(rig.swarm.points[0].rect, (Rect{88, 53, 40, 20}));
  EXPECT_NE(result.humanMessage.find(" The highlight was aligned to the real target's exact edges (the given rect was "
                                     "12,-3 points off its center)."),
            std::string::npos)
      << result.humanMessage;
  // The call brought its own words in 'say', so the answer must not ask the model to narrate, as
  // it does in the first row of the table.
  EXPECT_EQ(result.humanMessage.find("narrate"), std::string::npos);
}

TEST_F(GuideToolsTest, PointAtElementUsesTheSnapshotsFrames) {
  Rig rig;
  rig.desktop.next->setFrame({300, 200, 80, 30});
  ASSERT_TRUE(rig.desktop.controller.snapshot().ok());
  // The id is read after the snapshot, since the tool accepts an element index only together with
  // the id of the snapshot it belongs to.
  const std::string id = std::to_string(rig.desktop.controller.currentID());
  auto result = rig.run("point_at_element", {{"snapshot_id", id}, {"index", "0"}});
  ASSERT_TRUE(result.success) << result.humanMessage;
  EXPECT_EQ(rig.swarm.points.at(0).rect, (Rect{300, 200, 80, 30}));
  EXPECT_EQ(result.humanMessage.find("aligned"), std::string::npos);
  EXPECT_EQ(result.humanMessage.rfind("Pointing at '", 0), 0u) << result.humanMessage;

  // An outdated snapshot id and an index past the end get the same answer, because the remedy for
  // both is a fresh snapshot.
  for (const auto& [snapshot, index] : {std::pair{std::to_string(std::stoll(id) - 1), "0"}, std::pair{id, "99"}}) {
    result = rig.run("point_at_element", {{"snapshot_id", snapshot}, {"index", index}});
    EXPECT_EQ(result.humanMessage,
              "Couldn't locate that element on screen (the snapshot may be stale). Take a fresh screen_snapshot and "
              "try again.");
  }
  EXPECT_EQ(rig.run("point_at_element", {{"index", "0"}}).humanMessage,
            "point_at_element needs a numeric 'snapshot_id' from a recent screen_snapshot.");
  EXPECT_EQ(rig.run("point_at_element", {{"snapshot_id", id}, {"index", "x"}}).humanMessage,
            "point_at_element needs a numeric element 'index'.");
}

TEST_F(GuideToolsTest, DrawSketchWipesSnapsCountsAndTraces) {
  // Two rectangles without "persist" count as step ink and the polygon as scene ink, which gives
  // the "2 step shapes" and "1 scene shape" in the answer.
  const std::string shapes =
      R"([{"kind":"rect","points":[[100,100],[200,150]]},)"
      R"({"kind":"rect","points":[[300,100],[400,150]],"dashed":true},)"
      R"({"kind":"polygon","points":[[500,100],[600,150],[550,200]],"persist":"scene"}])";
  Rig rig;
  // Lies 4 points right of and 2 above the first rectangle, with the same size, so the corners
  // 100,100 and 200,150 should become 104,98 and 204,148.
  rig.chain.chain = {{std::string("AXButton"), Rect{104, 98, 100, 50}}};
  auto result = rig.run("draw_sketch", {{"shapes", shapes}, {"trace_with_cursor", " yes"}});
  ASSERT_TRUE(result.success) << result.humanMessage;
  EXPECT_NE(result.humanMessage.find("assembling 2 step shapes (fly home in ~6s) + 1 scene shape (stay up for the "
                                     "walkthrough), each stroke building itself out of particles. The user has NOT"),
            std::string::npos)
      << result.humanMessage;
  ASSERT_EQ(rig.swarm.draws.size(), 1u);
  const auto& drawn = rig.swarm.draws[0].shapes;
  EXPECT_EQ(drawn[0].points, (std::vector<Point>{{104, 98}, {204, 148}}));  // snapped
  EXPECT_EQ(drawn[1].points, (std::vector<Point>{{300, 100}, {400, 150}}));  // dashed: as given
  EXPECT_EQ(drawn[2].points.size(), 3u);                                       // a polygon: as given
  EXPECT_DOUBLE_EQ(rig.swarm.draws[0].stepSeconds, 6.5);
  ASSERT_EQ(rig.swarm.traces.size(), 1u);
  EXPECT_DOUBLE_EQ(rig.swarm.traces[0].second, 2.5);

  // The setting off, or no trace asked: no trace.
  rig.traceEnabled = false;
  rig.run("draw_sketch", {{"shapes", shapes}, {"trace_with_cursor", "true"}, {"say", std::string(100, 's')}});
  rig.traceEnabled = true;
  rig.run("draw_sketch", {{"shapes", shapes}, {"trace_with_cursor", "no"}});
  // Still the one trace of the first call: neither of the two calls above added to the list, while
  // both added a draw.
  EXPECT_EQ(rig.swarm.traces.size(), 1u);
  EXPECT_DOUBLE_EQ(rig.swarm.draws[1].stepSeconds, 11.5);

  struct Wipe {
    std::map<std::string, std::string> args;
    bool success;
    int clears;
    std::string message;
  };
  // A wipe alone is a complete request, also beside an empty array, and "Scene" matches whatever
  // its case. An empty array without a wipe is refused and leaves the ink alone.
  for (const Wipe& w : std::vector<Wipe>{
           {{{"clear", "Scene"}}, true, 1, "Cleared all sketch ink from the user's screen."},
           {{{"clear", "scene"}, {"shapes", "[]"}}, true, 1, "Cleared all sketch ink from the user's screen."},
           {{{"shapes", "[]"}},
            false,
            0,
            "draw_sketch got an empty 'shapes' array — send at least one shape, or pass clear:\"scene\" to just "
            "wipe the ink."},
       }) {
    Rig r;
    const auto answer = r.run("draw_sketch", w.args);
    EXPECT_EQ(answer.success, w.success);
    EXPECT_EQ(answer.humanMessage, w.message);
    EXPECT_EQ(r.swarm.clears, w.clears);
  }
  Rig malformed;
  const auto answer = malformed.run("draw_sketch", {{"clear", "scene"}, {"shapes", "[{"}});
  EXPECT_FALSE(answer.success);
  // Shapes that can't be parsed must be found before the wipe is carried out; otherwise a failed
  // call would still cost the user the ink already on screen.
  EXPECT_EQ(malformed.swarm.clears, 0);
  EXPECT_TRUE(malformed.swarm.draws.empty());

  // A point 150 points off every screen refuses the call; at 50 it is clamped.
  Rig far;
  EXPECT_FALSE(far.run("draw_sketch", {{"shapes", R"([{"kind":"line","points":[[10,10],[1590,10]]}])"}}).success);
  EXPECT_TRUE(far.swarm.draws.empty());
  ASSERT_TRUE(far.run("draw_sketch", {{"shapes", R"([{"kind":"line","points":[[10,10],[1490,10]]}])"}}).success);
  EXPECT_EQ(far.swarm.draws[0].shapes[0].points[1].x, 1439);  // the last column of points

  // The overlays' hook clears both.
  far.tools.clearGuideOverlays();
  EXPECT_EQ(far.sketchClears, 1);
  EXPECT_EQ(far.swarm.clears, 1);
}

TEST_F(GuideToolsTest, WaitForUserStepReportsWhatTheUserDid) {
  using Action = guides::UserStepWaiter::UserAction;
  {
    Rig rig;
    std::vector<double> timeouts;
    // The override replaces the real wait and returns at once, so what is recorded is the limit
    // the tool passes after clamping. The closure is stored in the waiter, which keeps its
    // captures alive while the coroutine runs.
    rig.waiter.waitOverride = [&](double t) -> QCoro::Task<std::optional<Action>> {
      timeouts.push_back(t);
      co_return std::nullopt;
    };
    for (const char* t : {"2", "999", "soon"}) {
      const auto result = rig.run("wait_for_user_step", {{"done_when", " The dialog closes "}, {"timeout_seconds", t}});
      EXPECT_FALSE(result.success);
      EXPECT_EQ(result.humanMessage.rfind("No click or keypress for ", 0), 0u);
    }
    // 2 is raised to 5, 999 is lowered to 180, and "soon" is no number and falls back to 45.
    EXPECT_EQ(timeouts, (std::vector<double>{5, 180, 45}));
    // waited_s reports the clamped limit, not measured time: the override returned without
    // waiting.
    EXPECT_EQ(rig.receipts[1].second, (ReceiptDetail{{"outcome", "timed_out"}, {"waited_s", "180"}}));
    EXPECT_EQ(rig.run("wait_for_user_step", {{"done_when", "  "}}).humanMessage,
              "wait_for_user_step needs 'done_when' — one short sentence naming the visible change you expect when "
              "the user completes the step.");
    // Still three entries, so the blank 'done_when' was refused before any wait began.
    EXPECT_EQ(timeouts.size(), 3u);
  }
  {
    // A click with fractions, a window 800 points wide captured at 1,568 pixels.
    Rig rig;
    rig.desktop.window->setFrame({100, 100, 800, 400});
    rig.waiter.waitOverride = [](double) -> QCoro::Task<std::optional<Action>> { co_return Action{Point{100.7, 200.2}}; };
    const auto result = rig.run("wait_for_user_step", {{"done_when", "The dialog closes"}}, {"loop-7", {}});
    ASSERT_TRUE(result.success) << result.humanMessage;
    // The fractions are dropped, not rounded: 100.7 is reported as 100, where rounding would give
    // 101.
    EXPECT_EQ(result.humanMessage.rfind("The user acted — they clicked at screen point (100,200). You expected: "
                                        "\"The dialog closes\".\nScreen after their action (snapshot ",
                                        0),
              0u)
        << result.humanMessage;
    // The factor is 800 / 1,568 = 0.510 points a pixel and the offset is the window's origin.
    // Image point 200,100 thus maps to screen point 202,151.
    EXPECT_NE(result.humanMessage.find("screen_x = 100 + image_x * 0.510, screen_y = 100 + image_y * 0.510."),
              std::string::npos)
        << result.humanMessage;
    EXPECT_TRUE(rig.desktop.screenTools.viewScreenMemory().takePendingImage("loop-7"));
    EXPECT_EQ(rig.receipts.back().second, (ReceiptDetail{{"outcome", "acted"}, {"via", "click"}}));
  }
  {
    // A key, an unchanged accessibility read, and no screen capture.
    Rig rig;
    // Takes a first snapshot so that the read after the key press has something to be compared
    // with.
    ASSERT_TRUE(rig.desktop.controller.snapshot().ok());
    rig.desktop.capture.setUnavailable("no X11");
    rig.desktop.screenTools.viewScreenMemory().storePendingImage("session", QByteArray("earlier"));
    // An action without a point stands for the keyboard.
    rig.waiter.waitOverride = [](double) -> QCoro::Task<std::optional<Action>> { co_return Action{}; };
    const auto result = rig.run("wait_for_user_step", {{"done_when", "Saved"}});
    EXPECT_NE(result.humanMessage.find("they used the keyboard"), std::string::npos);
    EXPECT_NE(result.humanMessage.find("The accessibility read did not change (snapshot "), std::string::npos)
        << result.humanMessage;
    EXPECT_NE(result.humanMessage.find("No fresh screenshot could be attached (screen viewing may be off)"),
              std::string::npos);
    // A failed capture must leave an image that is already pending in place, not replace or drop
    // it.
    EXPECT_EQ(rig.desktop.screenTools.viewScreenMemory().takePendingImage("session"), QByteArray("earlier"));
    EXPECT_EQ(rig.receipts.back().second, (ReceiptDetail{{"outcome", "acted"}, {"via", "keyboard"}}));
  }
  {
    // The call's token ends a real wait at once, as a time-out of the full clamped time.
    Rig rig;
    // Rig::run would advance the time until the task ended, so this block starts the task itself
    // and keeps the context in order to cancel halfway. The handler gets a copy of the context,
    // and cancelling this one still reaches the wait.
    ToolCallContext context;
    ToolHandlerTable table;
    rig.tools.registerInto(table);
    ToolCall call;
    call.name = "wait_for_user_step";
    call.arguments = {{"done_when", "Saved"}, {"timeout_seconds", "60"}};
    auto result = testing::start((*table.find(call.name))(call, context));
    rig.scheduler.advance(1);
    EXPECT_FALSE(*result);
    // Shows that the wait is listening for input before it is cancelled; without this the zero
    // count at the end would prove nothing.
    EXPECT_GT(rig.monitor.monitorCount(), 0u);
    context.cancel.cancel();
    rig.scheduler.advance(0.2);
    ASSERT_TRUE(*result);
    EXPECT_FALSE((*result)->success);
    EXPECT_EQ(rig.receipts.back().second, (ReceiptDetail{{"outcome", "timed_out"}, {"waited_s", "60"}}));
    EXPECT_EQ(rig.monitor.monitorCount(), 0u);
  }
}

}  // namespace
}  // namespace kestro
