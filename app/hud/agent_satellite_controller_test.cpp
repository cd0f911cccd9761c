/*
 * Steps the satellite controller through its life on a hand-driven clock, with a simulated screen
 * list and display state, so no test waits in real time. Threads go in through upsert, pointer
 * moves go in through the view, and the results are read back as target frames, armed timers and
 * slot order. Because target frames give where a panel is headed, most checks hold while its
 * animation is still under way. Each test builds its own Rig, but the absorb signal comes from a
 * process-wide object, so a spy counts only from where it is created. The last test mainly checks
 * the view's pure text and button rules.
 */
#include "app/hud/agent_satellite_controller.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QSignalSpy>

#include "app/base/app_events.h"
#include "app/hud/agent_satellite_model.h"
#include "app/hud/agent_satellite_view.h"
#include "app/hud/notch_puff_view.h"
#include "app/hud/satellite_parts.h"
#include "app/testing/event_loop.h"
#include "platform/sim/sim_display_state.h"
#include "platform/sim/sim_screens.h"

namespace kestro {
namespace {

using platform::SimScreens;
using Status = AgentThread::Status;

// createdSecond shifts only the creation time, which decides the order in which waiting threads
// get their panels once a screen appears.
AgentThread thread(std::string id, Status status, int createdSecond = 0) {
  AgentThread t;
  t.id = std::move(id);
  t.title = "Sort the invoices";
  t.status = status;
  t.createdAt = AgentThread::Time(std::chrono::seconds(1'800'000'000 + createdSecond));
  return t;
}

// The controller takes references to the three members above it, so it must be declared after
// them: it is then built last and destroyed first.
struct Rig {
  ManualScheduler scheduler;
  // The screen is 1440 wide with its centre at x = 720, and the expected x values below are worked
  // out from that.
  SimScreens screens{{SimScreens::screen({0, 0, 1440, 900}, 1, 1, true)}};
  platform::SimDisplayState display;
  AgentSatelliteController satellites{screens, display, scheduler};

  // The pointer rests on the satellite for the hover delay (or leaves it for the collapse delay).
  void hover(const std::string& id, bool inside) {
    // The view only starts its hover delay here; advancing by exactly that delay makes the expand
    // or collapse fall due before the helper returns.
    satellites.view(id)->setOverRegion(inside);
    scheduler.advance(inside ? SatelliteHoverRule::kExpandDelay : SatelliteHoverRule::kCollapseDelay);
  }
  // The id must have a panel, since the optional is dereferenced unchecked.
  double x(const std::string& id) { return satellites.targetFrame(id)->x; }
};

class AgentSatelliteControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
};

TEST_F(AgentSatelliteControllerTest, SlotsSitRightOfTheNotchAfterTheDrafts) {
  Rig rig;
  rig.satellites.upsert(thread("bg-1", Status::running));
  EXPECT_EQ(rig.satellites.targetFrame("bg-1"), (Rect{720 + 196, 26, 44, 44}));
  EXPECT_EQ(rig.satellites.anchor("bg-1"), (Point{916, 26}));
  // The birth frame is centred on the screen: 720 - 44 / 2 = 698.
  EXPECT_EQ(AgentSatelliteController::birthFrame(rig.screens.screens()[0]), (Rect{698, 2, 44, 44}));

  struct Case {
    int leading;
    double notchWidth;
    double x;
  };
  // Three drafts push the first slot by 3 x 52 = 156, and a count of -2 moves nothing. A 380-point
  // notch reaches 190 right of the centre, so the slot at 216 clears it by 26.
  for (const Case& c : {Case{3, 0, 916 + 156}, Case{-2, 0, 916}, Case{0, 380, 720 + 216}}) {
    Rig r;
    if (c.notchWidth > 0) r.screens.setScreens({SimScreens::notchedScreen({0, 0, 1440, 900}, c.notchWidth, 32)});
    // Set before upsert, so the first placement already counts the leading panels.
    r.satellites.siblingLeadingCount = [&] { return c.leading; };
    r.satellites.upsert(thread("bg-1", Status::running));
    EXPECT_DOUBLE_EQ(r.x("bg-1"), c.x) << c.leading << " " << c.notchWidth;
  }
  // A satellite never takes focus and answers the pointer only on its puff while collapsed.
  SatellitePanel* p = rig.satellites.panel("bg-1");
  EXPECT_TRUE(p->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(p->testAttribute(Qt::WA_ShowWithoutActivating));
  // (22, 22) is the middle of the 44-point puff. (2, 2) lies 20 points off it both ways, about 28
  // in all, which is beyond the puff's radius of 22, so the corner lets the pointer through.
  EXPECT_TRUE(p->mask().contains(QPoint(22, 22)));
  EXPECT_FALSE(p->mask().contains(QPoint(2, 2)));
}

TEST_F(AgentSatelliteControllerTest, EndedThreadsCountDownHoverAndDarknessWait) {
  Rig rig;
  QSignalSpy absorbs(&AppEvents::instance(), &AppEvents::satelliteAbsorb);
  AgentThread withFile = thread("bg-2", Status::finished);
  withFile.artifactURL = "/tmp/report.pdf";
  rig.satellites.upsert(thread("bg-1", Status::finished));
  rig.satellites.upsert(withFile);
  // Both countdowns start at 0. The steps reach 29.9, 30.1, 44.9 and 45.1, just before and just
  // after each limit, so rounding in the sums can't decide a result.
  rig.scheduler.advance(29.9);
  EXPECT_TRUE(rig.satellites.hasPanel("bg-1"));
  rig.scheduler.advance(0.2);
  EXPECT_FALSE(rig.satellites.hasPanel("bg-1"));
  EXPECT_EQ(absorbs.count(), 1);
  rig.scheduler.advance(14.8);
  EXPECT_TRUE(rig.satellites.hasPanel("bg-2"));
  rig.scheduler.advance(0.2);
  EXPECT_FALSE(rig.satellites.hasPanel("bg-2"));
  EXPECT_EQ(absorbs.count(), 2);

  // Hovering cancels the countdown; leaving restarts the full delay; Open makes it 10 s.
  rig.satellites.upsert(thread("bg-3", Status::running));
  // The second upsert finds the panel already there; it is the change from running to failed that
  // arms the countdown.
  rig.satellites.upsert(thread("bg-3", Status::failed));
  EXPECT_TRUE(rig.satellites.isAbsorbArmed("bg-3"));
  rig.hover("bg-3", true);
  EXPECT_TRUE(rig.satellites.view("bg-3")->expanded());
  EXPECT_FALSE(rig.satellites.isAbsorbArmed("bg-3"));
  EXPECT_EQ(rig.satellites.panel("bg-3")->level(), 101);
  // The card keeps the puff's top left corner and grows right and down from it.
  EXPECT_EQ(rig.satellites.targetFrame("bg-3"), (Rect{916, 26, 340, 290}));
  // No onOpen handler is installed on the controller, yet the press still counts as use. It arms
  // nothing while the pointer is on the card; it shortens the countdown that starts on leaving.
  rig.satellites.model("bg-3")->onOpen();
  EXPECT_FALSE(rig.satellites.isAbsorbArmed("bg-3"));
  rig.hover("bg-3", false);
  EXPECT_EQ(rig.satellites.panel("bg-3")->level(), 25);
  EXPECT_EQ(rig.satellites.targetFrame("bg-3"), (Rect{916, 26, 44, 44}));
  rig.scheduler.advance(9.9);
  EXPECT_TRUE(rig.satellites.hasPanel("bg-3"));
  // Dark: the countdown starts over with a full delay.
  rig.display.setDark(true);
  // Goes from 9.9 to 10.1, past the moment the countdown would have absorbed the panel in the
  // light.
  rig.scheduler.advance(0.2);
  EXPECT_TRUE(rig.satellites.hasPanel("bg-3"));
  EXPECT_TRUE(rig.satellites.isAbsorbArmed("bg-3"));
  rig.display.setDark(false);
  rig.scheduler.advance(10);
  EXPECT_FALSE(rig.satellites.hasPanel("bg-3"));

  // Absorbed: later terminal updates are ignored; a live one comes back in the last slot.
  rig.satellites.upsert(thread("bg-4", Status::running));
  // Ending again doesn't revive an absorbed id, so a repeated update of an old thread can't bring
  // its satellite back; the running status below does.
  rig.satellites.upsert(thread("bg-3", Status::failed));
  EXPECT_FALSE(rig.satellites.hasPanel("bg-3"));
  rig.satellites.upsert(thread("bg-3", Status::running));
  ASSERT_TRUE(rig.satellites.hasPanel("bg-3"));
  EXPECT_EQ(rig.satellites.order(), (std::vector<std::string>{"bg-4", "bg-3"}));
  EXPECT_DOUBLE_EQ(rig.x("bg-3"), 916 + 52);

  // A short pass of the pointer opens nothing and tells nobody.
  bool told = false;
  // This replaces the callback the controller installed, so from here on the controller no longer
  // hears of hovering over bg-4.
  rig.satellites.model("bg-4")->onHoverChange = [&](bool) { told = true; };
  rig.satellites.view("bg-4")->setOverRegion(true);
  rig.scheduler.advance(0.15);
  rig.satellites.view("bg-4")->setOverRegion(false);
  // A full second more would let an expand that the leave had failed to cancel show itself.
  rig.scheduler.advance(1);
  EXPECT_FALSE(told);
  EXPECT_FALSE(rig.satellites.view("bg-4")->expanded());
}

TEST_F(AgentSatelliteControllerTest, NeighboursCloseRanksAndScreenlessThreadsWait) {
  Rig rig;
  QSignalSpy absorbs(&AppEvents::instance(), &AppEvents::satelliteAbsorb);
  for (const char* id : {"bg-1", "bg-2", "bg-3"}) rig.satellites.upsert(thread(id, Status::running));
  EXPECT_DOUBLE_EQ(rig.x("bg-2"), 968);
  EXPECT_DOUBLE_EQ(rig.x("bg-3"), 1020);
  // Done absorbs at once, without a countdown, even though the thread is still running. The
  // neighbours then move one slot of 52 to the left.
  rig.satellites.model("bg-1")->onDone();
  EXPECT_EQ(absorbs.count(), 1);
  EXPECT_DOUBLE_EQ(rig.x("bg-2"), 916);
  EXPECT_DOUBLE_EQ(rig.x("bg-3"), 968);

  rig.screens.setScreens({});
  // bg-9 arrives first but was created a second after bg-8, so the order checked below tells
  // creation order from arrival order.
  rig.satellites.upsert(thread("bg-9", Status::running, 9));
  rig.satellites.upsert(thread("bg-8", Status::running, 8));
  EXPECT_TRUE(rig.satellites.isPending("bg-9"));
  EXPECT_FALSE(rig.satellites.hasPanel("bg-9"));
  // The waiting threads get their panels within this call, as neither the clock nor the event loop
  // runs before the check. The panels that lived through the screenless time keep their slots
  // ahead of them.
  rig.screens.setScreens({SimScreens::screen({0, 0, 1440, 900}, 1, 1, true)});
  EXPECT_EQ(rig.satellites.order(), (std::vector<std::string>{"bg-2", "bg-3", "bg-8", "bg-9"}));
}

// The pointer rests where the puff is headed: an enter judged while the panel was still on its
// way (outside the puff) is judged again when the panel moves, and the card opens; a panel that
// moves away from the pointer closes it.
TEST_F(AgentSatelliteControllerTest, APuffThatComesToRestUnderThePointerOpens) {
  Rig rig;
  rig.satellites.upsert(thread("bg-1", Status::running));
  SatellitePanel* panel = rig.satellites.panel("bg-1");
  AgentSatelliteView* view = rig.satellites.view("bg-1");
  const Rect rest = *rig.satellites.targetFrame("bg-1");
  // Ends the birth animation first; otherwise it could go on moving the panel after the moves made
  // by hand below.
  panel->finishAnimations();
  // With the rest at x = 916 the puff now spans 856 to 900, while the pointer is put at 938,
  // outside it.
  panel->move(int(rest.x) - 60, int(rest.y));  // still on its way
  QCursor::setPos(int(rest.x) + 22, int(rest.y) + 22);
  // No real enter event arrives in the test, so the attribute Qt would set on one is set by hand.
  view->setAttribute(Qt::WA_UnderMouse);
  rig.hover("bg-1", false);
  ASSERT_FALSE(view->expanded());

  // The pointer stays still and only the panel moves, which brings the pointer to the middle of
  // the puff.
  panel->move(int(rest.x), int(rest.y));
  rig.scheduler.advance(SatelliteHoverRule::kExpandDelay);
  EXPECT_TRUE(view->expanded());
  // The panel now starts at x = 316, so even the open card, 340 wide, ends at 656, well left of
  // the pointer at 938.
  panel->move(int(rest.x) - 600, int(rest.y));
  rig.scheduler.advance(SatelliteHoverRule::kCollapseDelay);
  EXPECT_FALSE(view->expanded());
}

TEST_F(AgentSatelliteControllerTest, TheCardShowsStatusDetailCostAndButtons) {
  using A = AgentSatelliteView::ButtonChoice::Action;
  auto labels = [](const AgentThread& t) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& b : AgentSatelliteView::buttons(t)) out.emplace_back(b.label, b.prominent);
    return out;
  };
  // One thread is changed step by step from here, so each check builds on the fields set before
  // it.
  AgentThread t = thread("bg-1", Status::queued);
  EXPECT_EQ(AgentSatelliteView::statusWord(t.status), "QUEUED");
  EXPECT_EQ(AgentSatelliteView::detailLine(t), "Waiting for a free worker…");
  EXPECT_EQ(labels(t), (std::vector<std::pair<std::string, bool>>{{"Cancel", false}}));
  t.status = Status::running;
  t.isPausable = false;
  EXPECT_EQ(labels(t), (std::vector<std::pair<std::string, bool>>{{"Cancel", false}}));
  t.isPausable = true;
  EXPECT_EQ(AgentSatelliteView::buttons(t)[0].action, A::pause);
  t.costUSD = 0.5;
  EXPECT_EQ(AgentSatelliteView::costLine(t), "$0.50 so far");
  t.status = Status::paused;
  EXPECT_EQ(labels(t), (std::vector<std::pair<std::string, bool>>{{"Resume", true}, {"Cancel", false}}));
  // Once the thread has ended, the cost reads as spent rather than so far, and a result file adds
  // Open in front.
  t.status = Status::failed;
  t.artifactURL = "/tmp/x.pdf";
  EXPECT_EQ(AgentSatelliteView::costLine(t), "$0.50 spent");
  EXPECT_EQ(labels(t), (std::vector<std::pair<std::string, bool>>{
                           {"Open", true}, {"Retry", true}, {"Follow up", false}, {"Done", false}}));
  t.status = Status::finished;
  // With no file to open and nothing to retry, Follow up becomes the prominent button.
  t.artifactURL.reset();
  EXPECT_EQ(labels(t), (std::vector<std::pair<std::string, bool>>{{"Follow up", true}, {"Done", false}}));
  t.costUSD = 0;
  EXPECT_EQ(AgentSatelliteView::costLine(t), std::nullopt);
  t.status = Status::cancelled;
  EXPECT_EQ(AgentSatelliteView::detailLine(t), "Cancelled.");
  // A result of blanks counts as none, so the trimmed progress is shown; a real result, set below,
  // wins over the progress.
  t.result = "  \n ";
  t.progress = " Step 3 of 5 ";
  EXPECT_EQ(AgentSatelliteView::detailLine(t), "Step 3 of 5");
  t.result = "All filed.";
  EXPECT_EQ(AgentSatelliteView::detailLine(t), "All filed.");
  EXPECT_EQ(AgentSatelliteView::accessibleLabel(t), "Background task: Sort the invoices. CANCELLED.");

  // The widgets follow the model.
  Rig rig;
  rig.satellites.upsert(thread("bg-5", Status::queued));
  auto* view = rig.satellites.view("bg-5");
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->puff()->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  EXPECT_DOUBLE_EQ(effect->opacity(), 0.55);
  EXPECT_EQ(view->puff()->mood(), PuffMood::resting);
  // The same view is updated in place, so the pointers taken above stay good; the dimming effect
  // is removed rather than set to full opacity.
  rig.satellites.upsert(thread("bg-5", Status::running));
  EXPECT_EQ(view->puff()->graphicsEffect(), nullptr);
  EXPECT_EQ(view->puff()->mood(), PuffMood::working);
  // Stops the test on a wrong count, because the next line indexes the list.
  ASSERT_EQ(view->buttonWidgets().size(), 2u);
  EXPECT_EQ(view->buttonWidgets()[0]->label(), "Pause");
}

}  // namespace
}  // namespace kestro
