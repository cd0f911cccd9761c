#include "platform/linux/display_darkness.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcessEnvironment>

#include "app/testing/event_loop.h"
#include "app/testing/fake_session_services.h"
#include "app/testing/x11_session.h"
#include "platform/linux/dbus_display_state.h"
// Xlib last: its macros clash with Qt's names.
#include "app/testing/x11_input.h"

namespace kestro::platform {
namespace {

TEST(DisplayDarknessOnX11, ScreenSaverDpmsAndLocksMakeItDark) {
  KESTRO_REQUIRE_X11_SESSION_AND_BUS();
  testing::ensureCoreApplication();
  const QString address = QProcessEnvironment::systemEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  const QString sessionPath = QString::fromLatin1(testing::FakeLogind::kSessionPath);

  // No screen saver service and no session yet: only X11 can say.
  DisplayDarkness darkness(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
  DBusDisplayState state(QDBusConnection::sessionBus(), QDBusConnection::sessionBus(), sessionPath);
  EXPECT_FALSE(darkness.isDark());
  EXPECT_FALSE(state.isDark());

  ASSERT_TRUE(testing::forceScreenSaver(true));
  // Polled, because the request and this reading need not travel over the same X connection.
  EXPECT_TRUE(testing::waitUntil([&] { return darkness.x11Dark(); }));
  EXPECT_TRUE(state.isDark());
  ASSERT_TRUE(testing::forceScreenSaver(false));
  EXPECT_TRUE(testing::waitUntil([&] { return !darkness.isDark(); }));

  testing::FakeScreenSaver saver(address);
  testing::FakeLogind logind(address);
  ASSERT_TRUE(saver.isRegistered());
  ASSERT_TRUE(logind.isRegistered());
  // Services that are present but answer "not active" and "not locked" must not count as dark.
  EXPECT_FALSE(state.isDark());
  saver.setActive(true);
  EXPECT_TRUE(darkness.screenSaverActive());
  EXPECT_TRUE(state.isDark());
  // Switched off before the lock is set, so that the lock is the only remaining cause of darkness.
  saver.setActive(false);
  logind.setLocked(true);
  EXPECT_FALSE(darkness.isDark()) << "no session path: the lock is not read";
  EXPECT_TRUE(state.isDark());
  logind.setLocked(false);
  EXPECT_FALSE(state.isDark());
}

}  // namespace
}  // namespace kestro::platform
