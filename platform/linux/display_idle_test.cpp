// The idle time and the display state for real: under the private X desktop (platform_linux_x11)
// the X server's idle time and screen saver, moved by XTest and XForceScreenSaver; on a private
// session bus (platform_linux_display_bus) stand-ins of ours for logind and the screen saver.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcessEnvironment>

#include <cstdlib>

#include "app/testing/event_loop.h"
#include "app/testing/fake_session_services.h"
#include "app/testing/x11_session.h"
#include "platform/idle.h"
#include "platform/linux/dbus_display_state.h"
#include "platform/linux/system_display_state.h"
#include "platform/linux/x11_screen_saver.h"

// Xlib last: its macros clash with Qt's names.
#include "app/testing/x11_input.h"
#include <X11/keysym.h>

namespace kestro::platform {
namespace {

using testing::waitUntil;

// Idle time has to grow while nothing happens and fall back once a key is pressed.
TEST(X11ScreenSaver, IdleTimeGrowsAndAKeyResetsIt) {
  KESTRO_REQUIRE_X11_SESSION();
  testing::ensureCoreApplication();
  auto idle = makeSystemIdle();
  testing::XTestInput input;
  // The first tap gives the measurement a known starting point, whatever the idle time was before.
  input.tap(XK_Shift_L);
  ASSERT_TRUE(waitUntil([&] { return idle->secondsSinceLastInput() >= 1.0; }));
  const double before = idle->secondsSinceLastInput();
  input.tap(XK_Shift_L);
  // Compared with the earlier reading and not with zero, because some time passes between the tap
  // and the question.
  ASSERT_TRUE(waitUntil([&] { return idle->secondsSinceLastInput() < before; }));
  EXPECT_LT(idle->secondsSinceLastInput(), 1.0);
}

// Forcing the screen saver on must give exactly one sleep signal, and ending it exactly one wake
// signal.
TEST(X11ScreenSaver, AForcedScreenSaverIsDarkAndItsEndAWakeOfTheDisplays) {
  KESTRO_REQUIRE_X11_SESSION();
  testing::ensureCoreApplication();
  auto saver = std::make_unique<X11ScreenSaver>();
  ASSERT_TRUE(saver->isAvailable()) << "the X server has no MIT-SCREEN-SAVER extension";
  // The state takes over the saver here, so its availability had to be checked beforehand.
  SystemDisplayState state(nullptr, std::move(saver));
  int woke = 0, slept = 0;
  QObject::connect(&state, &DisplayState::screensDidWake, [&] { ++woke; });
  QObject::connect(&state, &DisplayState::screensDidSleep, [&] { ++slept; });
  EXPECT_FALSE(state.isDark());

  // A connection of the test's own changes the server's state, so the object under test has to
  // learn of it from the server.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XForceScreenSaver(display, ScreenSaverActive);
  // Xlib buffers requests; without this round trip the change might still sit in the client while
  // the loop below waits for it.
  XSync(display, False);
  EXPECT_TRUE(waitUntil([&] { return state.isDark() && slept == 1; }));
  // Going dark must not be reported as a wake as well.
  EXPECT_EQ(woke, 0);
  XForceScreenSaver(display, ScreenSaverReset);
  XSync(display, False);
  EXPECT_TRUE(waitUntil([&] { return woke == 1; }));
  EXPECT_FALSE(state.isDark());
  XCloseDisplay(display);
}

TEST(IdleOutsideX11, NoIdleTimeAndNoDarkness) {
  // The reverse of the other X tests: this one runs only where they would be skipped.
  if (!testing::x11SessionSkipReason()) GTEST_SKIP() << "runs where no X display is set";
  const char* display = std::getenv("DISPLAY");
  // Copied, because the pointer from getenv need not stay valid once the variable is unset.
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  auto idle = makeSystemIdle();
  X11ScreenSaver saver;
  EXPECT_EQ(idle->secondsSinceLastInput(), 0);
  EXPECT_FALSE(saver.isAvailable());
  EXPECT_FALSE(saver.isBlanked());
  // Put back for later tests in the same process, and only if it was set before.
  if (display) setenv("DISPLAY", saved.c_str(), 1);
}

// Both conditions matter: the variable marks the bus as private, and the connection shows that it
// can be reached.
bool onPrivateBus() { return std::getenv("KESTRO_PRIVATE_BUS") && QDBusConnection::sessionBus().isConnected(); }

TEST(DBusDisplayStateOnABus, DarkWhileLockedOrSavingAndTheWakes) {
  if (!onPrivateBus()) GTEST_SKIP() << "runs on the private session bus of platform_linux_dbus";
  testing::ensureCoreApplication();
  const QString address = QProcessEnvironment::systemEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  // Locked before the state object exists, so the test covers reading the lock at start-up and not
  // only reacting to its change.
  testing::FakeLogind logind(address, /*locked=*/true);
  testing::FakeScreenSaver screenSaver(address);
  ASSERT_TRUE(logind.isRegistered());
  ASSERT_TRUE(screenSaver.isRegistered());

  // The bus stands in for the system bus too; the session is found by this process's id.
  DBusDisplayState state(QDBusConnection::connectToBus(address, QStringLiteral("display-system")),
                         QDBusConnection::connectToBus(address, QStringLiteral("display-session")));
  // Three separate counters show which signal each event causes, and that no other one fires along
  // with it.
  int woke = 0, screens = 0, unlocked = 0;
  QObject::connect(&state, &DisplayState::didWake, [&] { ++woke; });
  QObject::connect(&state, &DisplayState::screensDidWake, [&] { ++screens; });
  QObject::connect(&state, &DisplayState::screenUnlocked, [&] { ++unlocked; });
  // Launched behind the lock screen: dark from the start.
  ASSERT_TRUE(waitUntil([&] { return logind.sessionLookups() == 1 && state.isDark(); }));

  logind.setLocked(false);
  // At least one is accepted, so a repeated unlock signal does not fail the test.
  ASSERT_TRUE(waitUntil([&] { return unlocked >= 1; }));
  EXPECT_FALSE(state.isDark());

  screenSaver.setActive(true);
  ASSERT_TRUE(waitUntil([&] { return state.isDark(); }));
  screenSaver.setActive(false);
  // The end of the screen saver counts as a wake of the displays, seen here without any X server.
  ASSERT_TRUE(waitUntil([&] { return screens == 1; }));
  EXPECT_FALSE(state.isDark());

  // Sleep is announced with true and its end with false; the pair together must give a single
  // didWake.
  logind.prepareForSleep(true);
  logind.prepareForSleep(false);
  ASSERT_TRUE(waitUntil([&] { return woke == 1; }));
  // Keeps the loop running a little longer so that a late duplicate would arrive before the counts
  // are checked. The screen count stays at 1, because waking from sleep is not a wake of the
  // displays.
  testing::processEventsFor(std::chrono::milliseconds(200));
  EXPECT_EQ(woke, 1);
  EXPECT_EQ(screens, 1);
}

}  // namespace
}  // namespace kestro::platform
