#include "app/shell/screen_showing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>

#include "app/guides/mouse_guide.h"
#include "app/hud/agent_satellite_controller.h"
#include "app/hud/dovori_swarm_controller.h"
#include "app/hud/draft_satellite_controller.h"
#include "app/testing/event_loop.h"
#include "app/testing/sanitized_build.h"
#include "app/testing/test_window.h"
#include "app/testing/x11_session.h"
#include "platform/sim/sim_display_state.h"
#include "platform/sim/sim_pointer.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_workspace.h"

namespace kestro::testing {
// Clicks the round close button of the sign-in window ("Set up Kestro") of process `pid` with
// XTest (Xlib's macros stay below the Qt code); false while that window is not on screen.
bool closeSignInWindow(long pid);
}  // namespace kestro::testing

namespace kestro {
namespace {

struct Rig {
  ManualScheduler scheduler;
  platform::SimScreens screens;
  platform::SimDisplayState display;
  platform::SimWorkspace workspace;
  platform::SimPointer pointer;
  guides::MouseGuide mouse{scheduler, pointer};
  ScreenShowing showing{{screens, nullptr, display, workspace, scheduler, scheduler.clock(), mouse}};
};

class ScreenShowingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
  void TearDown() override { unsetenv("KESTRO_SWARM_SELFTEST"); }
};

TEST_F(ScreenShowingTest, TheSelfTestRunsOnlyWhenAskedWithOne) {
  for (const char* value : {"true", "0", ""}) {
    setenv("KESTRO_SWARM_SELFTEST", value, 1);
    Rig rig;
    bool presented = false;
    rig.showing.scheduleSwarmSelfTest([&] { presented = true; });
    rig.scheduler.advance(10);
    EXPECT_FALSE(presented) << value;
    EXPECT_TRUE(rig.showing.swarm().model().grains.empty()) << value;
  }
  setenv("KESTRO_SWARM_SELFTEST", "1", 1);
  Rig rig;
  bool presented = false;
  rig.showing.installGrainSource([] { return nullptr; });
  rig.showing.scheduleSwarmSelfTest([&] { presented = true; });
  rig.scheduler.advance(2.9);
  EXPECT_FALSE(presented);
  rig.scheduler.advance(0.2);
  EXPECT_TRUE(presented);
  EXPECT_TRUE(rig.showing.swarm().model().grains.empty());
  rig.scheduler.advance(1.5);
  const auto& grains = rig.showing.swarm().model().grains;
  ASSERT_FALSE(grains.empty());
  // A ring around (620, 360, 260, 150) grown by 14 x 10, with its note below; no display to
  // borrow from, so the grains come from below the screen's top edge.
  double minX = 1e9, maxX = -1e9;
  for (const auto& g : grains) minX = std::min(minX, g.slot.x), maxX = std::max(maxX, g.slot.x);
  EXPECT_NEAR(minX, 606, 2.5);
  EXPECT_NEAR(maxX, 894, 2.5);
  EXPECT_EQ(grains.front().spawn, (Point{720, 40}));
  ASSERT_EQ(rig.showing.swarm().model().labels.size(), 1u);
  EXPECT_EQ(rig.showing.swarm().model().labels[0].text, "swarm self-test");
}

TEST_F(ScreenShowingTest, AgentSatellitesFollowTheDraftsAndTheHookClearsTheSwarm) {
  Rig rig;
  MorningDraftItem d;
  d.id = "d1";
  ASSERT_TRUE(rig.showing.draftSatellites().present({d}, false));
  AgentThread t;
  t.id = "bg-1";
  t.status = AgentThread::Status::running;
  rig.showing.agentSatellites().upsert(t);
  EXPECT_DOUBLE_EQ(rig.showing.agentSatellites().targetFrame("bg-1")->x, 720 + 196 + 52);

  rig.showing.swarm().point({100, 100, 50, 20}, std::nullopt, 30, "ring");
  rig.showing.clearGuideOverlays()();
  for (const auto& g : rig.showing.swarm().model().grains) EXPECT_EQ(g.phase, SwarmGrain::Phase::home);
}

// The real program on the private desktop: run with KESTRO_SWARM_SELFTEST=1 it rings the
// self-test rectangle with grains about 4.5 s after launch.
TEST(KestroOnX11, TheSwarmSelfTestRingsItsRectangle) {
  KESTRO_REQUIRE_X11_SESSION();
  const char* binary = std::getenv("KESTRO_BINARY");
  ASSERT_TRUE(binary) << "KESTRO_BINARY names the program";
  testing::ensureCoreApplication();
  testing::TestWindow paper("Paper", QRect(500, 280, 500, 360), "#f4f1e8");
  ASSERT_TRUE(paper.start()) << paper.error().toStdString();
  const QRect ring(606, 350, 288, 170);  // the rectangle grown by 14 x 10
  auto grab = [&] {
    return QGuiApplication::primaryScreen()->grabWindow(0, ring.x() - 10, ring.y() - 10, ring.width() + 20,
                                                        ring.height() + 70).toImage();
  };
  ASSERT_TRUE(testing::waitUntil([&] { return grab().pixelColor(150, 90) == QColor("#f4f1e8"); }));

  QTemporaryDir home;
  QProcess kestro;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KESTRO_HOME", home.path());
  env.insert("XDG_RUNTIME_DIR", home.path());
  env.insert("KESTRO_SWARM_SELFTEST", "1");
  env.insert("QT_QPA_PLATFORM", "xcb");
  kestro.setProcessEnvironment(env);
  kestro.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  kestro.start(QString::fromLocal8Bit(binary), {});
  ASSERT_TRUE(kestro.waitForStarted());
  // Without an account the program opens its sign-in window over the middle of the screen at
  // launch; it is put away the way a person would, with its close button, before the grains come.
  auto paperShows = [&] { return grab().pixelColor(150, 90) == QColor("#f4f1e8"); };
  auto nextClick = std::chrono::steady_clock::now();
  const bool putAway = testing::waitUntil(
      [&] {
        if (std::chrono::steady_clock::now() < nextClick) return false;
        nextClick = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        return testing::closeSignInWindow(kestro.processId()) && testing::waitUntil(paperShows, std::chrono::seconds(5));
      },
      std::chrono::seconds(20) * testing::kSanitizedSlowdown);
  ASSERT_TRUE(putAway) << "the sign-in window did not come up, or its close button did not put it away";

  // Dark grains along the ring's top and bottom; the inside stays as it was.
  int top = 0, bottom = 0;
  QImage shot;
  auto darkAlong = [&](int y) {
    int dark = 0;
    for (int x = 0; x < shot.width(); ++x)
      for (int dy = -4; dy <= 4; ++dy)
        if (shot.pixelColor(x, y + dy).lightness() < 120) ++dark;
    return dark;
  };
  const bool ringed = testing::waitUntil(
      [&] {
        shot = grab();
        top = darkAlong(10);
        bottom = darkAlong(10 + ring.height());
        return top > 120 && bottom > 120;
      },
      std::chrono::seconds(40));
  // The last grains land; then the picture.
  testing::processEventsFor(std::chrono::milliseconds(1500));
  shot = grab();
  if (const char* dir = std::getenv("KESTRO_HUD_SNAPSHOT_DIR")) {
    QDir().mkpath(dir);
    shot.save(QString(dir) + "/kestro-swarm-self-test.png");
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(QString(dir) + "/kestro-swarm-self-test-screen.png");
  }
  EXPECT_TRUE(ringed) << top << " and " << bottom << " dark pixels along the ring's top and bottom";
  EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2 - 20), QColor("#f4f1e8"));
  kestro.terminate();
  EXPECT_TRUE(kestro.waitForFinished(20000));
}

}  // namespace
}  // namespace kestro

#include "app/testing/desktop_test_support.h"
#include "app/testing/x11_input.h"

bool kestro::testing::closeSignInWindow(long pid) {
  XDesktop x;
  const std::optional<::Window> window = x.clientNamed("Set up Kestro");
  if (!window) return false;
  for (const XWindowInfo& w : x.windowsOf(pid)) {
    if (w.id != *window || !w.viewable) continue;
    // The 22-point button 12 points in from the top right corner.
    XTestInput().click(w.frame.right() - 12 - 11, w.frame.top() + 12 + 11);
    return true;
  }
  return false;
}
