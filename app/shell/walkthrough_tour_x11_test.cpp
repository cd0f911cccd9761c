// The walkthrough's tray tour on the private desktop: the delegate in process, its tray icon
// docked in a real tray (trayer), and the guide ring drawn around that icon on the X screen. And
// what a newcomer reads there first, in Linux words: the icon's tooltip, the walkthrough's pages,
// and Settings, with pictures of them under the build folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QApplication>
#include <QHelpEvent>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QPushButton>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QToolTip>
#include <QWindow>

#include "app/onboarding/onboarding_model.h"
#include "app/onboarding/onboarding_view.h"
#include "app/onboarding/onboarding_window_controller.h"
#include "app/settings_window/general_pane.h"
#include "app/settings_window/settings_view.h"
#include "app/settings_window/settings_window_controller.h"
#include "app/shell/shell_test_rig.h"
#include "app/shell/status_menu.h"
#include "app/testing/event_loop.h"
#include "app/testing/widget_texts.h"
#include "app/testing/x11_session.h"
#include "core/onboarding/permission_flow.h"
#include "core/testing/foreign_system_words.h"
#include "core/testing/source_folders.h"
#include "platform/location.h"
#include "platform/window_system.h"
// Xlib's macros last.
#include "app/testing/desktop_test_support.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;

// The guide's ink: an amber stroke.
bool isInk(const QColor& c) { return c.red() > 200 && std::abs(c.green() - 184) <= 48 && c.blue() < 130; }

// A light desktop, so that the dark tray icon shows; a tray along the top right, as a panel would
// have it, showing the desktop through; and the delegate in process with its icon docked there.
class WalkthroughTourOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRO_REQUIRE_X11_SESSION();
    if (!testing::DesktopTray::installed()) GTEST_SKIP() << "trayer is not installed";
    ASSERT_TRUE(desktop.isOpen());
    desktop.paintBackground(0xd8d8d8);
    tray.start();
    ASSERT_TRUE(testing::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20s))
        << "trayer did not take the tray";
  }

  // Launches the delegate, signed in and past the walkthrough, and waits for its docked icon.
  void launch() {
    rig.storeSession();
    rig.defaults.setInteger("Kestro.onboardingVersion", 4);
    delegate = rig.makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(testing::waitUntil([&] { return delegate->launchDecisionResolved(); }));
    // trayer shows a new icon at its edge first and moves it into its slot as it lays itself out
    // again: the frame counts once it lies on the screen and holds still.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    std::optional<Rect> last;
    int stillReads = 0;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          icon = delegate->statusItemScreenFrame();
          const bool onScreen = icon && screen.contains(QRect(int(icon->x), int(icon->y), int(icon->width),
                                                                int(icon->height)));
          stillReads = onScreen && icon == last ? stillReads + 1 : 0;
          last = icon;
          return stillReads >= 10;
        },
        20s))
        << "the tray icon was not docked";
  }

  bool app = (testing::ensureCoreApplication(), true);
  testing::XDesktop desktop;
  testing::DesktopTray tray;
  testing::ShellRig rig;
  std::unique_ptr<AppDelegate> delegate;
  std::optional<Rect> icon;
};

TEST_F(WalkthroughTourOnX11, TheTourRingsTheTrayIconWhereTheTrayDockedIt) {
  // The desktop's own window system: the guide's panel is see-through around its ink.
  rig.adjustPlatform = [](ShellPlatform& p) { p.windowSystem = platform::makeSystemWindowSystem(); };
  ASSERT_NO_FATAL_FAILURE(launch());

  delegate->statusMenu()->action("Setup walkthrough\u2026")->trigger();
  ASSERT_NE(delegate->walkthrough(), nullptr);
  OnboardingModel& model = delegate->walkthrough()->model();
  ASSERT_TRUE(model.runSettingsTour);
  bool toured = false;
  model.runSettingsTour([&] { toured = true; });
  // The ring goes where the tour found the icon: on a busy machine the tray's last move can reach
  // the program after the icon held still for the launch's reads.
  icon = delegate->statusItemScreenFrame();
  ASSERT_TRUE(icon);

  // The ring: the icon grown by a few points, amber on its left, right and bottom sides, and on
  // its top too: at the screen's edge the ring runs just inside it rather than off the screen.
  const QRect around = QRect(int(icon->x) - 12, int(icon->y), int(icon->width) + 24, int(icon->height) + 12)
                           .intersected(QGuiApplication::primaryScreen()->geometry());
  QImage shot;
  int left = 0, right = 0, bottom = 0, top = 0;
  auto count = [&] {
    shot = QGuiApplication::primaryScreen()->grabWindow(0, around.x(), around.y(), around.width(), around.height()).toImage();
    left = right = bottom = top = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        if (!isInk(shot.pixelColor(x, y))) continue;
        if (x < 12) ++left;
        else if (x >= shot.width() - 12) ++right;
        else if (y >= shot.height() - 12) ++bottom;
        else if (around.y() + y < 6) ++top;
      }
    return left > 3 && right > 3 && bottom > 3 && top > 3;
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
  EXPECT_TRUE(ringed) << left << " / " << right << " / " << bottom << " / " << top
                      << " amber pixels left / right / below / above the icon at " << icon->x << "," << icon->y;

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

// A picture of a part of the screen, as the X server shows it, for a person to look at: in
// $KESTRO_TOUR_SNAPSHOT_DIR when set, else in the pictures folder beside the test's executable.
void savePart(const char* name, const QRect& part) {
  const char* dir = std::getenv("KESTRO_TOUR_SNAPSHOT_DIR");
  const QString folder = dir ? QString(dir) : QString::fromStdString(testing::picturesFolder().string());
  QDir().mkpath(folder);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  EXPECT_TRUE(screen.copy(part.intersected(screen.rect())).save(folder + "/" + name + ".png")) << name;
}

QRect frameOf(QWidget& window) { return window.frameGeometry().adjusted(-4, -4, 4, 4); }

TEST_F(WalkthroughTourOnX11, WhatANewcomerReadsFirstIsInLinuxWords) {
  // The desktop's own location service: Linux has none Kestro may use.
  rig.adjustPlatform = [this](ShellPlatform& p) {
    p.location = platform::makeSystemLocation();
    rig.location = nullptr;
  };
  ASSERT_NO_FATAL_FAILURE(launch());

  // The tooltip, as the tray's own widget shows it when the pointer rests on the icon (asked for
  // directly: whether and when a hover turns into a tooltip is up to the X server's pointer).
  const QString tooltip = delegate->statusMenu()->trayIcon()->toolTip();
  EXPECT_EQ(tooltip.toStdString(), "Kestro \u2014 double-tap Alt to start, hold Alt to talk, triple-tap to end");
  QWidget* docked = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("QSystemTrayIconSys")) docked = w;
  ASSERT_TRUE(docked) << "the tray icon has no widget of its own in the tray";
  const QPoint centre = docked->rect().center();
  QHelpEvent hover(QEvent::ToolTip, centre, docked->mapToGlobal(centre));
  QCoreApplication::sendEvent(docked, &hover);
  ASSERT_TRUE(testing::waitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == tooltip; }, 10s))
      << "no tooltip over the tray icon";
  QWidget* tip = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
  ASSERT_TRUE(tip);
  ASSERT_TRUE(testing::waitUntil([&] { return tip->windowHandle() && tip->windowHandle()->isExposed(); }, 10s));
  testing::processEventsFor(300ms);
  const QRect iconRect(int(icon->x), int(icon->y), int(icon->width), int(icon->height));
  savePart("newcomer-tray-tooltip", tip->frameGeometry().united(iconRect).adjusted(-24, -8, 24, 24));
  QToolTip::hideText();

  // The walkthrough's location page: grey, its reason, nothing to fix, and no hold on the user.
  delegate->statusMenu()->action("Setup walkthrough\u2026")->trigger();
  ASSERT_NE(delegate->walkthrough(), nullptr);
  OnboardingWindowController& walkthrough = *delegate->walkthrough();
  OnboardingModel& model = walkthrough.model();
  while (model.step() != OnboardingStep::location) model.next();
  const std::string why = PermissionTexts::unavailableText(PermissionKind::location);
  ASSERT_TRUE(testing::waitUntil([&] { return walkthrough.window().isVisible() && testing::showsText(walkthrough.window(), why); },
                                 10s));
  EXPECT_EQ(model.permissionState(PermissionKind::location), PermissionState::unavailable);
  EXPECT_EQ(walkthrough.view().rightButton()->text(), "Continue");
  EXPECT_FALSE(testing::showsText(walkthrough.window(), "Allow location"));
  // Nothing to turn off where location cannot be had.
  EXPECT_FALSE(testing::showsText(walkthrough.window(), "turn this off"));
  // Nor a promise of how coarse a place it will use.
  EXPECT_FALSE(testing::showsText(walkthrough.window(), "coarse city"));
  std::vector<std::string> seen = testing::visibleTexts(walkthrough.window());
  testing::processEventsFor(300ms);
  savePart("newcomer-walkthrough-location", frameOf(walkthrough.window()));

  // The wake page.
  model.next();
  ASSERT_EQ(model.step(), OnboardingStep::wakeGesture);
  ASSERT_TRUE(testing::waitUntil([&] { return testing::showsText(walkthrough.window(), "Double-tap the Alt key from anywhere."); },
                                 10s));
  for (std::string& t : testing::visibleTexts(walkthrough.window())) seen.push_back(std::move(t));
  testing::processEventsFor(300ms);
  savePart("newcomer-walkthrough-wake", frameOf(walkthrough.window()));
  walkthrough.window().close();

  // Settings: Brain & Search, and the permission list in General with location greyed.
  delegate->openSettings();
  ASSERT_TRUE(delegate->settingsWindow());
  SettingsWindowController& settings = *delegate->settingsWindow();
  ASSERT_TRUE(testing::waitUntil([&] { return settings.isVisible() && settings.windowHandle()->isExposed(); }, 10s));
  settings.view().select(SettingsPane::brain);
  ASSERT_TRUE(testing::waitUntil([&] { return testing::showsText(settings, "Keys stay in your desktop\u2019s keyring"); }, 10s));
  for (std::string& t : testing::visibleTexts(settings)) seen.push_back(std::move(t));
  testing::processEventsFor(300ms);
  savePart("newcomer-settings-brain", frameOf(settings));

  settings.view().select(SettingsPane::general);
  QWidget* permissions = settings.view().generalPane()->permissions();
  ASSERT_TRUE(permissions);
  QWidget* location = nullptr;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        for (QWidget* row : permissions->findChildren<QWidget*>(QStringLiteral("location")))
          if (row->isVisibleTo(permissions)) location = row;
        return location && testing::showsText(*location, why);
      },
      10s));
  EXPECT_FALSE(location->findChild<QPushButton*>());
  for (QScrollArea* scroll : settings.findChildren<QScrollArea*>())
    if (scroll->isAncestorOf(location)) scroll->ensureWidgetVisible(location, 10, 120);
  for (std::string& t : testing::visibleTexts(settings)) seen.push_back(std::move(t));
  testing::processEventsFor(300ms);
  savePart("newcomer-settings-permissions", frameOf(settings));
  const QPoint corner = location->mapToGlobal(QPoint(0, 0));
  savePart("newcomer-settings-location-row", QRect(corner, location->size()).adjusted(-8, -8, 8, 8));

  for (const std::string& text : seen) EXPECT_FALSE(testing::foreignSystemWord(text)) << text;
  settings.close();
}

}  // namespace
}  // namespace kestro
