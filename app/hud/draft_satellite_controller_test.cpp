/*
 * Drives the controller through simulated screens, a simulated display and a scheduler whose clock
 * moves only when a test advances it, so the 45 s countdown is tested without waiting. Rig records
 * each callback as a short string, which lets a test check both what was reported and what was
 * not. Frames are compared through targetFrame, which changes as soon as a move starts, so no
 * animation has to play out. The last test checks the view's static choices without building a
 * widget.
 */
#include "app/hud/draft_satellite_controller.h"

#include <gtest/gtest.h>

#include "app/hud/draft_satellite_view.h"
#include "app/hud/notch_puff_view.h"
#include "app/hud/satellite_parts.h"
#include "app/testing/event_loop.h"
#include "platform/sim/sim_display_state.h"
#include "platform/sim/sim_screens.h"

namespace kestro {
namespace {

using Status = MorningDraftItem::Status;
using Tier = MorningDraftItem::Tier;

MorningDraftItem draft(std::string id, Status status = Status::suggestion, Tier tier = Tier::chore) {
  MorningDraftItem d;
  d.id = std::move(id);
  d.title = "Tidy the downloads folder";
  d.blurb = "Forty files from last week.";
  d.status = status;
  d.tier = tier;
  return d;
}

// The controller keeps references to the scheduler, screens and display, so they are declared
// before it: built first, destroyed last.
struct Rig {
  ManualScheduler scheduler;
  platform::SimScreens screens;
  platform::SimDisplayState display;
  DraftSatelliteController drafts{screens, display, scheduler};
  std::vector<std::string> events;
  Rig() {
    drafts.onOpen = [this](const MorningDraftItem& d) { events.push_back("open " + d.id); };
    drafts.onFollowUp = [this](const MorningDraftItem& d) { events.push_back("follow " + d.id); };
    drafts.onDismiss = [this](const MorningDraftItem& d) { events.push_back("dismiss " + d.id); };
    drafts.onAutoRetract = [this](bool saw) { events.push_back(saw ? "retract saw" : "retract"); };
  }
  std::vector<MorningDraftItem> items(int n) {
    std::vector<MorningDraftItem> out;
    for (int i = 0; i < n; ++i) out.push_back(draft("d" + std::to_string(i)));
    return out;
  }
  // Setting the region only starts the view's delay; advancing the clock by that delay makes the
  // card open or close, so the controller has its report when this returns.
  void hover(const std::string& id, bool inside) {
    drafts.view(id)->setOverRegion(inside);
    scheduler.advance(inside ? SatelliteHoverRule::kExpandDelay : SatelliteHoverRule::kCollapseDelay);
  }
};

class DraftSatelliteControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
};

TEST_F(DraftSatelliteControllerTest, PlacesAtMostFiveCardsInARow) {
  Rig rig;
  // Seven items are offered and kMaxCards is 5, so d0 to d4 get panels and d5 gets none.
  EXPECT_TRUE(rig.drafts.present(rig.items(7), false));
  EXPECT_EQ(rig.drafts.panelCount(), 5u);
  EXPECT_EQ(rig.drafts.panel("d5"), nullptr);
  // The simulated screen is centred at 720. The top edge of 34 is the 10-point gap plus 24 for the
  // notch band.
  EXPECT_EQ(rig.drafts.targetFrame("d0"), (Rect{720 + 196, 34, 44, 44}));
  EXPECT_EQ(rig.drafts.targetFrame("d4"), (Rect{720 + 196 + 4 * 52, 34, 44, 44}));
  EXPECT_EQ(rig.drafts.panel("d0")->level(), 101);

  // Animated: born under the notch at the status level, 0.14 s apart.
  EXPECT_TRUE(rig.drafts.present(rig.items(3), true));
  EXPECT_EQ(rig.drafts.panel("d1")->level(), 25);
  // The birth frame is 44 wide and starts at 698, so its middle is 720, the centre of the screen.
  EXPECT_EQ(rig.drafts.targetFrame("d1"), (Rect{698, 2, 44, 44}));
  // d1 is due at 0.14 s and d2 at 0.28 s, so after this step d1 heads for its slot while d2 still
  // waits at the birth frame.
  rig.scheduler.advance(0.14);
  EXPECT_EQ(rig.drafts.targetFrame("d1"), (Rect{720 + 196 + 52, 34, 44, 44}));
  EXPECT_EQ(rig.drafts.targetFrame("d2"), (Rect{698, 2, 44, 44}));

  // Nothing to show, no screen or a dark display: false, and the old cards are gone.
  EXPECT_FALSE(rig.drafts.present({}, false));
  EXPECT_EQ(rig.drafts.panelCount(), 0u);
  rig.display.setDark(true);
  EXPECT_FALSE(rig.drafts.present(rig.items(2), false));
  rig.display.setDark(false);
  rig.screens.setScreens({});
  EXPECT_FALSE(rig.drafts.present(rig.items(2), false));
  // Well past 45 s: the failed calls must also have cancelled the countdown of the set they took
  // down, or an event would appear here.
  rig.scheduler.advance(100);
  EXPECT_TRUE(rig.events.empty());
}

TEST_F(DraftSatelliteControllerTest, TheSetRetractsAfterQuietOrAnAnswer) {
  {
    Rig rig;
    rig.drafts.present(rig.items(3), false);
    // 44.9 s and then 45.1 s bracket the 45 s limit from both sides.
    rig.scheduler.advance(44.9);
    EXPECT_EQ(rig.drafts.panelCount(), 3u);
    rig.scheduler.advance(0.2);
    EXPECT_EQ(rig.drafts.panelCount(), 0u);
    EXPECT_EQ(rig.events, (std::vector<std::string>{"retract"}));
  }
  {
    // An open card holds the set; 45 s after it closes, it retracts, telling it was seen.
    Rig rig;
    rig.drafts.present(rig.items(3), false);
    rig.hover("d1", true);
    EXPECT_EQ(rig.drafts.hoverCount(), 1);
    EXPECT_EQ(rig.drafts.targetFrame("d1"), (Rect{720 + 196 + 52, 34, 320, 226}));
    // Opening d1 cancelled the countdown, so more than twice its length passes without effect.
    rig.scheduler.advance(100);
    EXPECT_EQ(rig.drafts.panelCount(), 3u);
    rig.hover("d1", false);
    rig.scheduler.advance(45);
    EXPECT_EQ(rig.events, (std::vector<std::string>{"retract saw"}));
  }
  {
    // Open on one card retracts them all, without the auto-retract's report.
    Rig rig;
    MorningDraftItem built = draft("b", Status::ready);
    // Open is offered only for a ready draft that has an artifact. Without this line the first
    // button would be Do it, and the event would read "follow b".
    built.artifact = "/tmp/out.md";
    rig.drafts.present({built, draft("c")}, false);
    // The card is collapsed and its buttons are hidden, but click() needs only an enabled button,
    // so no hover is required first.
    rig.drafts.view("b")->buttonWidgets()[0]->click();
    EXPECT_EQ(rig.drafts.panelCount(), 0u);
    rig.scheduler.advance(100);
    EXPECT_EQ(rig.events, (std::vector<std::string>{"open b"}));
  }
  {
    // Dismissing one of three keeps the others in their slots; the last one ends the countdown.
    Rig rig;
    rig.drafts.present(rig.items(3), false);
    // buttons() appends the dismiss choice last, so back() finds it whatever comes before.
    rig.drafts.view("d0")->buttonWidgets().back()->click();
    EXPECT_EQ(rig.drafts.panelCount(), 2u);
    EXPECT_EQ(rig.drafts.targetFrame("d2"), (Rect{720 + 196 + 104, 34, 44, 44}));
    rig.drafts.view("d1")->buttonWidgets().back()->click();
    rig.drafts.view("d2")->buttonWidgets().back()->click();
    EXPECT_FALSE(rig.drafts.isRetractPending());
    rig.scheduler.advance(100);
    EXPECT_EQ(rig.events, (std::vector<std::string>{"dismiss d0", "dismiss d1", "dismiss d2"}));
  }
}

TEST_F(DraftSatelliteControllerTest, CaptionsMoodsAndButtonsFollowTheDraft) {
  struct Case {
    Status status;
    Tier tier;
    bool plan;
    std::string caption;
  };
  // Ready and failed decide the caption before the tier is looked at, as the first two rows show.
  // Other statuses, opened and dismissed included, leave it to the tier and to whether there is a
  // plan.
  for (const Case& c : std::vector<Case>{
           {Status::ready, Tier::insight, false, "BUILT OVERNIGHT"},
           {Status::failed, Tier::chore, true, "DIDN'T GO THROUGH"},
           {Status::suggestion, Tier::flagship, true, "READY WHEN YOU ARE"},
           {Status::opened, Tier::substantive, false, "IDEA FOR YOU"},
           {Status::suggestion, Tier::chore, true, "QUICK ONE"},
           {Status::dismissed, Tier::chore, false, "IDEA FOR YOU"},
           {Status::suggestion, Tier::insight, true, "WORTH KNOWING"},
       }) {
    MorningDraftItem d = draft("x", c.status, c.tier);
    if (c.plan) d.plan = {"one", "two"};
    EXPECT_EQ(DraftSatelliteView::caption(d), c.caption);
  }
  EXPECT_EQ(DraftSatelliteView::mood(Status::ready), PuffMood::done);
  EXPECT_EQ(DraftSatelliteView::mood(Status::failed), PuffMood::failed);
  EXPECT_EQ(DraftSatelliteView::mood(Status::suggestion), PuffMood::resting);
  MorningDraftItem built = draft("b", Status::ready);
  auto labels = [](const MorningDraftItem& d) {
    std::vector<std::string> out;
    // A star marks the prominent button; the empty label is the dismiss button, which shows only a
    // symbol.
    for (const auto& b : DraftSatelliteView::buttons(d)) out.push_back(b.label + (b.prominent ? "*" : ""));
    return out;
  };
  // Ready alone is not enough for Open: without an artifact the draft gets the same buttons as an
  // idea or a failed one.
  EXPECT_EQ(labels(built), (std::vector<std::string>{"Do it*", ""}));
  built.artifact = "/tmp/out.md";
  EXPECT_EQ(labels(built), (std::vector<std::string>{"Open*", "Follow up", ""}));
  EXPECT_EQ(labels(draft("f", Status::failed)), (std::vector<std::string>{"Do it*", ""}));
}

}  // namespace
}  // namespace kestro
