// The walkthrough's tray tour on the private desktop: the delegate in process, its tray icon
// docked in a real tray (trayer), and the guide ring drawn around that icon on the X screen.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include "app/onboarding/onboarding_model.h"
#include "app/onboarding/onboarding_window_controller.h"
#include "app/shell/shell_test_rig.h"
#include "app/shell/status_menu.h"
#include "app/testing/event_loop.h"
#include "app/testing/x11_session.h"
#include "platform/window_system.h"
// Xlib's macros last.
#include "app/shell/desktop_test_support.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;

// The guide's ink: an amber stroke.
bool isInk(const QColor& c) { return c.red() > 200 && std::abs(c.green() - 184) <= 48 && c.blue() < 130; }

TEST(WalkthroughTourOnX11, TheTourRingsTheTrayIconWhereTheTrayDockedIt) {
  KESTRO_REQUIRE_X11_SESSION();
  testing::ensureCoreApplication();
  if (!testing::DesktopTray::installed()) GTEST_SKIP() << "trayer is not installed";
  // A light desktop, so that the dark tray icon shows; a tray along the top right, as a panel
  // would have it, showing the desktop through.
  testing::XDesktop desktop;
  ASSERT_TRUE(desktop.isOpen());
  desktop.paintBackground(0xd8d8d8);
  testing::DesktopTray tray;
  tray.start();
  ASSERT_TRUE(testing::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20s))
      << "trayer did not take the tray";

  {
    testing::ShellRig rig;
    // The desktop's own window system: the guide's panel is see-through around its ink.
    rig.adjustPlatform = [](ShellPlatform& p) { p.windowSystem = platform::makeSystemWindowSystem(); };
    rig.storeSession();
    rig.defaults.setInteger("Kestro.onboardingVersion", 4);
    auto delegate = rig.makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(testing::waitUntil([&] { return delegate->launchDecisionResolved(); }));
    std::optional<Rect> icon;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          icon = delegate->statusItemScreenFrame();
          return icon.has_value();
        },
        20s))
        << "the tray icon was not docked";

    delegate->statusMenu()->action("Setup walkthrough\u2026")->trigger();
    ASSERT_NE(delegate->walkthrough(), nullptr);
    OnboardingModel& model = delegate->walkthrough()->model();
    ASSERT_TRUE(model.runSettingsTour);
    bool toured = false;
    model.runSettingsTour([&] { toured = true; });

    // The ring: the icon grown by a few points, amber on its left, right and bottom sides (its
    // top runs along the screen's edge).
    const QRect around(int(icon->x) - 12, int(icon->y), int(icon->width) + 24, int(icon->height) + 12);
    QImage shot;
    int left = 0, right = 0, bottom = 0;
    auto count = [&] {
      shot = QGuiApplication::primaryScreen()->grabWindow(0, around.x(), around.y(), around.width(), around.height()).toImage();
      left = right = bottom = 0;
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
          if (!isInk(shot.pixelColor(x, y))) continue;
          if (x < 12) ++left;
          else if (x >= shot.width() - 12) ++right;
          else if (y >= shot.height() - 12) ++bottom;
        }
      return left > 3 && right > 3 && bottom > 3;
    };
    // The ring draws itself within its first seconds; past three of them its clock stands
    // still, so that a busy X server's slow painting cannot outlast the ring's 5 s.
    double advanced = 0;
    const bool ringed = testing::waitUntil(
        [&] {
          if (advanced < 3.0) rig.scheduler.advance(0.05), advanced += 0.05;
          return count();
        },
        20s);
    EXPECT_TRUE(ringed) << left << " / " << right << " / " << bottom << " amber pixels left / right / below the icon at "
                        << icon->x << "," << icon->y;

    // "Kestro lives here" below it, whole: its amber capsule ends inside the screen's edge.
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QRect noteRows(0, int(icon->y + icon->height) + 12, screen.width(), 56);
    int noteLeft = screen.width(), noteRight = -1;
    for (int y = noteRows.top(); y <= noteRows.bottom(); ++y)
      for (int x = 0; x < screen.width(); ++x)
        if (isInk(screen.pixelColor(x, y))) noteLeft = std::min(noteLeft, x), noteRight = std::max(noteRight, x);
    if (const char* dir = std::getenv("KESTRO_TOUR_SNAPSHOT_DIR")) {
      QDir().mkpath(dir);
      const QRect corner(screen.width() - 240, 0, 240, 110);
      screen.copy(corner).scaled(corner.size() * 3).save(QString(dir) + "/tour-ring-around-tray-icon.png");
      screen.save(QString(dir) + "/tour-screen.png");
    }
    ASSERT_GE(noteRight, 0) << "no note under the ring";
    EXPECT_LT(noteRight, screen.width() - 4) << "the note runs off the screen";
    EXPECT_GT(noteRight - noteLeft, 100) << "the note is cut short";

    // The pointer's glide ends the tour; the ring fades after its 5 s.
    for (int i = 0; i < 100 && !toured; ++i) {
      rig.scheduler.advance(0.1);
      testing::processEventsFor(5ms);
    }
    EXPECT_TRUE(toured);
    rig.scheduler.advance(5.5);
    testing::processEventsFor(300ms);
    EXPECT_FALSE(count()) << "the ring is still up after its five seconds";
  }
}

}  // namespace
}  // namespace kestro
