// The swarm and the satellites on a real X server (Xvfb) with a real window manager (openbox):
// registered as hud_showing_x11; the ordinary offscreen run skips these cases. Pictures of what
// they show go to KESTRO_HUD_SNAPSHOT_DIR when it is set.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>

#include "app/base/clock.h"
#include "app/hud/agent_satellite_controller.h"
#include "app/hud/agent_satellite_model.h"
#include "app/hud/agent_satellite_view.h"
#include "app/hud/dovori_swarm_controller.h"
#include "app/hud/draft_satellite_controller.h"
#include "app/hud/draft_satellite_view.h"
#include "app/hud/satellite_parts.h"
#include "app/testing/event_loop.h"
#include "app/testing/test_window.h"
#include "app/testing/x11_session.h"
#include "core/guides/sketch_plan.h"
#include "platform/linux/qt_screens.h"
#include "platform/linux/x11_display.h"
#include "platform/sim/sim_display_state.h"
#include "platform/window_system.h"

#include "app/testing/x11_input.h"
// Xlib names a type Status; the threads have one too.
#undef Status

namespace kestro {
namespace {

using testing::TestWindow;
using testing::waitUntil;

// Window id 0 makes grabWindow read the screen itself, so the picture also holds windows of other
// processes, and the coordinates are screen coordinates rather than those of a widget.
QImage grab(const QRect& r) {
  return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// Without the variable nothing is written, so a test may call this unconditionally; mkpath also
// creates missing parent directories.
void save(const QImage& image, const std::string& name) {
  const char* dir = std::getenv("KESTRO_HUD_SNAPSHOT_DIR");
  if (!dir) return;
  QDir().mkpath(dir);
  image.save(QString(dir) + "/" + QString::fromStdString(name) + ".png");
}

// The controllers are locals of the test bodies, so they are destroyed before the scheduler,
// screens and window system they are given, which live as long as the fixture.
class ShowingOnX11 : public ::testing::Test {
 protected:
  // The order matters: the application has to exist before its platform name means anything, and
  // the screens and window system are made only once that name is known to be xcb. A failed ASSERT
  // here keeps gtest from running the test body, which would otherwise dereference null pointers.
  void SetUp() override {
    KESTRO_REQUIRE_X11_SESSION();
    testing::ensureCoreApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    screens = std::make_unique<platform::QtScreens>();
    windowSystem = platform::makeSystemWindowSystem();
  }
  // Focus is judged by the window manager's own account: an EWMH manager keeps this property on
  // the root window, so the checks need one running.
  std::optional<platform::x11::Window> activeWindow() {
    return connection.windowProperty(connection.root(), "_NET_ACTIVE_WINDOW");
  }
  // Compares process ids rather than window ids; having no active window counts as false, so this
  // can be polled while the window is still starting.
  bool activeIs(const TestWindow& w) {
    auto active = activeWindow();
    return active && connection.pidOf(*active) == w.pid();
  }

  QtScheduler scheduler;
  std::unique_ptr<platform::QtScreens> screens;
  std::unique_ptr<platform::WindowSystem> windowSystem;
  platform::x11::Connection connection;
  testing::XTestInput input;
};

// One blue window lies below the swarm throughout. Its colour shows where ink was drawn, its
// printed lines show where a click landed, and the active window recorded at the start must still
// be the same after the click and at the end.
TEST_F(ShowingOnX11, GrainsDrawOverWindowsButClicksAndFocusStayBelow) {
  TestWindow below("Below", QRect(150, 150, 900, 560), "#3060c0");
  ASSERT_TRUE(below.start()) << below.error().toStdString();
  // Activation is awaited before activeBefore is read; otherwise the later comparisons could be
  // made against whatever had the focus earlier.
  ASSERT_TRUE(waitUntil([&] { return activeIs(below); }));
  const auto activeBefore = activeWindow();
  const QRect area = below.geometry();
  // The window must have painted before any grain is looked for: the ink check below accepts any
  // colour other than this blue, so an unpainted window would pass it too.
  ASSERT_TRUE(waitUntil([&] { return grab(area).pixelColor(area.width() / 2, area.height() / 2) == QColor("#3060c0"); }));

  DovoriSwarmController swarm({*screens, scheduler, Clock::system(), windowSystem.get(), {}, {}});
  auto settled = [&] {
    const auto& grains = swarm.model().grains;
    // all_of is true for an empty range, so without the emptiness test the wait would end before
    // the first grain exists.
    return !grains.empty() && std::all_of(grains.begin(), grains.end(), [](const SwarmGrain& g) {
      return g.phase == SwarmGrain::Phase::hold && g.progress >= 1;
    });
  };
  const Rect target{400, 300, 200, 80};
  const QRect shot(300, 220, 420, 300);
  for (const char* style : {"ring", "arrow", "underline"}) {
    swarm.point(target, std::string("Click here"), 30, style);
    ASSERT_TRUE(waitUntil(settled)) << style;
    testing::processEventsFor(std::chrono::milliseconds(300));  // the last frames reach the server
    save(grab(shot), std::string("swarm-") + style);
  }

  // A click on a grain lands in the window below; focus never moves.
  swarm.point(target, std::nullopt, 30, "ring");
  ASSERT_TRUE(waitUntil(settled));
  const SwarmGrain& g = swarm.model().grains.front();
  // Grain positions are relative to the swarm's screen, so its top-left corner is added to get the
  // global point: a grain at (500.6, 340.2) on a screen at (1280, 0) gives (1780, 340) after the
  // cast drops the fraction.
  const QPoint at(static_cast<int>(g.x + swarm.screenTopLeftFrame().x), static_cast<int>(g.y + swarm.screenTopLeftFrame().y));
  EXPECT_TRUE(waitUntil([&] { return grab(QRect(at, QSize(1, 1))).pixelColor(0, 0) != QColor("#3060c0"); }))
      << "no ink at the grain";
  // Without a compositor a transparent window cannot blend with what lies below, so the overlay
  // must then be cut to shape by a mask; with one, either way passes.
  EXPECT_TRUE(swarm.overlay()->isMasked() || windowSystem->hasCompositor());
  input.click(at.x(), at.y());
  // The line comes from the window below and must carry the very point clicked: a click at (500,
  // 340) has to show up as "release 500 340 1". This proves that the overlay let it through.
  EXPECT_TRUE(below.waitForLine(QString("release %1 %2 1").arg(at.x()).arg(at.y())));
  EXPECT_EQ(activeWindow(), activeBefore);

  // A sketch with a caption, then everything home and the overlay gone.
  const auto parsed = SketchPlan::parse(
      R"([{"kind":"arrow","points":[[300,520],[420,400]]},{"kind":"rect","points":[[430,300],[620,390]],"text":"Settings"},)"
      R"({"kind":"polygon","points":[[700,300],[800,260],[860,360]],"persist":"scene"}])");
  // parse answers a variant; this has to stop the test first, since std::get throws when the other
  // alternative is held.
  ASSERT_TRUE(std::holds_alternative<std::vector<SketchPlan::Shape>>(parsed));
  const auto result = swarm.draw(std::get<std::vector<SketchPlan::Shape>>(parsed), 30, true);
  EXPECT_GT(result.totalSeconds, 0);
  ASSERT_TRUE(waitUntil(settled));
  // Waits for the whole length that draw reported, plus 300 ms for the last frames: 2.5 s makes
  // 2800 ms.
  testing::processEventsFor(std::chrono::milliseconds(std::lround(result.totalSeconds * 1000) + 300));
  save(grab(QRect(250, 200, 680, 360)), "swarm-sketch");
  swarm.clearAll();
  // The overlay may go some time after clearAll returns, hence the wait instead of a direct check.
  EXPECT_TRUE(waitUntil([&] { return !swarm.overlay()->isVisible(); }));
  EXPECT_EQ(activeWindow(), activeBefore);
}

// Follows one agent thread through its satellite's life with real pointer input: at rest, opened
// by hovering, then finished and dismissed by its button. A window beneath receives the click that
// misses the puff, and the active window must not change at any stage.
TEST_F(ShowingOnX11, SatellitesAnswerOnlyOnTheirPuffAndNeverTakeFocus) {
  platform::SimDisplayState display;
  AgentSatelliteController satellites(*screens, display, scheduler);
  const auto screen = platform::mainScreen(screens->screens());
  ASSERT_TRUE(screen);
  const Rect rest = satellites.restFrame(0, *screen);
  // Placed from the satellite's rest frame so that it lies under the panel, opened or not: with
  // rest.x at 1000 it spans 900 to 1500, while the open card reaches 1340.
  TestWindow below("Below", QRect(int(rest.x) - 100, 0, 600, 420), "#2a7040");
  ASSERT_TRUE(below.start()) << below.error().toStdString();
  ASSERT_TRUE(waitUntil([&] { return activeIs(below); }));
  const auto activeBefore = activeWindow();
  const QRect belowArea = below.geometry();
  ASSERT_TRUE(belowArea.contains(QPoint(int(rest.x) + 2, int(rest.y) + 2))) << "the window manager moved the window";

  AgentThread t;
  t.id = "bg-X11";
  t.title = "Summarise the quarterly report";
  t.status = AgentThread::Status::running;
  t.progress = "Reading page 3 of 12";
  t.costUSD = 0.5;
  satellites.upsert(t);
  SatellitePanel* panel = satellites.panel(t.id);
  // Compares the panel's real geometry and not its targetFrame, which already names the
  // destination while a move is still running.
  auto atRest = [&](const Rect& r) {
    const QRect g = panel->geometry();
    return g == QRect(int(r.x), int(r.y), int(r.width), int(r.height));
  };
  ASSERT_TRUE(waitUntil([&] { return atRest(rest); }));

  // Beside the puff (the panel's corner), a click reaches the window below.
  input.click(int(rest.x) + 2, int(rest.y) + 2);
  // The puff begins 8 points in from the panel's corner, so 2 points in lies outside the hover
  // shape although it is inside the panel's frame.
  EXPECT_TRUE(below.waitForLine(QString("release %1 %2 1").arg(int(rest.x) + 2).arg(int(rest.y) + 2)));
  // Resting on the puff opens the card.
  input.moveTo(int(rest.x) + 22, int(rest.y) + 22);
  // 22 is the middle of the puff: the inset of 8 plus half of 28. The scheduler here runs in real
  // time, so the card opens only after the pointer has rested for 0.2 s.
  ASSERT_TRUE(waitUntil([&] { return satellites.view(t.id)->expanded(); }));
  // The panel grows to the right and downwards; its top-left corner stays at the rest frame, so
  // the puff does not shift under the pointer.
  ASSERT_TRUE(waitUntil([&] { return atRest({rest.x, rest.y, 340, 290}); }));
  EXPECT_EQ(activeWindow(), activeBefore);

  // Ended: the Done button takes a click and the satellite leaves; focus stays where it was.
  t.status = AgentThread::Status::finished;
  t.result = "Revenue grew 12 %; costs were flat.";
  t.progress.reset();
  satellites.upsert(t);
  testing::processEventsFor(std::chrono::milliseconds(300));
  // The view is asked for its buttons only after the update, since they depend on the thread's
  // status; the label check below makes sure that the last one is the intended one.
  SatelliteButton* done = satellites.view(t.id)->buttonWidgets().back();
  ASSERT_EQ(done->label(), "Done");
  // The pointer still rests on the puff, which keeps the card open. The button's centre is mapped
  // to the screen only once the button is visible.
  ASSERT_TRUE(waitUntil([&] { return done->isVisible(); }));
  const QPoint doneAt = done->mapToGlobal(done->rect().center());
  input.click(doneAt.x(), doneAt.y());
  EXPECT_TRUE(waitUntil([&] { return !satellites.hasPanel(t.id); }));
  EXPECT_EQ(activeWindow(), activeBefore);
}

// Pictures of every status, collapsed and expanded, and of each draft caption.
TEST_F(ShowingOnX11, SatellitePictures) {
  if (!std::getenv("KESTRO_HUD_SNAPSHOT_DIR")) GTEST_SKIP() << "no KESTRO_HUD_SNAPSHOT_DIR to write pictures to";
  // Time moves only when advance is called, so the hover delay passes without real waiting, and
  // setOverRegion stands in for the pointer.
  ManualScheduler manual;
  platform::SimDisplayState display;
  AgentSatelliteController satellites(*screens, display, manual);
  using S = AgentThread::Status;
  int n = 0;
  for (S status : {S::queued, S::running, S::paused, S::finished, S::failed, S::cancelled, S::stopped}) {
    AgentThread t;
    t.id = "bg-" + std::to_string(n++);
    t.title = "Draft the launch announcement";
    t.status = status;
    t.costUSD = status == S::queued ? 0 : 0.42;
    if (status == S::running || status == S::paused) t.progress = "Writing the second paragraph";
    if (status == S::finished) t.result = "Three paragraphs, ready to send.";
    if (status == S::failed) {
      t.result = "The mail server refused the draft.";
      t.artifactURL = "/tmp/announcement.md";
    }
    satellites.upsert(t);
    AgentSatelliteView* view = satellites.view(t.id);
    // Crops to the puff with an equal margin all round: 8 + 28 + 8 = 44. It has to be taken before
    // the hover below opens the card.
    save(view->grab(QRect(0, 0, 44, 44)).toImage(), "satellite-" + AgentSatelliteView::statusWord(status) + "-collapsed");
    view->setOverRegion(true);
    // Exactly kExpandDelay, enough to fire the opening. The card's fade is a Qt animation that
    // this scheduler does not drive, so finishAnimations must end it or the picture would show a
    // card still nearly transparent.
    manual.advance(0.2);
    view->finishAnimations();
    save(view->grab().toImage(), "satellite-" + AgentSatelliteView::statusWord(status) + "-expanded");
  }
  DraftSatelliteController drafts(*screens, display, manual);
  using DS = MorningDraftItem::Status;
  using T = MorningDraftItem::Tier;
  struct D {
    DS status;
    T tier;
    bool plan;
    bool artifact;
  };
  std::vector<MorningDraftItem> items;
  for (const D& d : std::vector<D>{{DS::ready, T::chore, false, true},
                                   {DS::failed, T::substantive, true, false},
                                   {DS::suggestion, T::flagship, true, false},
                                   {DS::suggestion, T::substantive, false, false},
                                   {DS::suggestion, T::chore, true, false},
                                   {DS::suggestion, T::insight, false, false}}) {
    MorningDraftItem item;
    item.id = "d" + std::to_string(items.size());
    item.title = "Clean up the downloads folder";
    item.blurb = "Forty-two files from last week, mostly installers and screenshots.";
    item.status = d.status;
    item.tier = d.tier;
    item.because = "You said the disk was nearly full.";
    if (d.plan) item.plan = {"Group the files by type", "Move installers to the bin", "Archive the screenshots", "Four"};
    if (d.artifact) item.artifact = "/tmp/cleanup.md";
    if (d.status == DS::failed) item.failureNote = "The archive tool was missing.";
    // Every draft without a plan gets a result note, whatever its status: here the ready one and
    // the suggestions of tier substantive and insight.
    if (!d.plan) item.resultNote = "Freed 3.1 GB.";
    items.push_back(item);
  }
  // Presents at most five drafts at a time; min keeps the last batch within the list, so six items
  // make the ranges 0 to 5 and 5 to 6.
  for (std::size_t i = 0; i < items.size(); i += 5) {
    std::vector<MorningDraftItem> batch(items.begin() + i, items.begin() + std::min(items.size(), i + 5));
    ASSERT_TRUE(drafts.present(batch, false));
    for (const auto& item : batch) {
      DraftSatelliteView* view = drafts.view(item.id);
      view->setOverRegion(true);
      manual.advance(0.2);
      view->finishAnimations();
      // The file is named after the caption, with spaces and apostrophes turned into hyphens:
      // "Can't run" would become "Can-t-run". Drafts with equal captions write to the same
      // picture.
      std::string name = DraftSatelliteView::caption(item);
      std::replace(name.begin(), name.end(), ' ', '-');
      std::replace(name.begin(), name.end(), '\'', '-');
      save(view->grab().toImage(), "draft-" + name);
    }
  }
}

}  // namespace
}  // namespace kestro
