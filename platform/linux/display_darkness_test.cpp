#include "platform/linux/display_darkness.h"

#include <gtest/gtest.h>

#include <QDBusAbstractAdaptor>
#include <QDBusVariant>
#include <QThread>

#include "app/testing/event_loop.h"
#include "app/testing/x11_session.h"
#include "platform/linux/dbus_display_state.h"

namespace kestro::platform {
// XForceScreenSaver on a connection of the test's own (Xlib's macros stay below the meta-object
// code); false when no display opens.
bool forceScreenSaver(bool on);
}  // namespace kestro::platform

namespace kestro::platform {
namespace {

// Stand-ins for the screen saver and logind's session, served from a thread of their own (the
// reads block the main thread until the answer comes).
class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  std::atomic<bool> active{false};
 public slots:
  bool GetActive() { return active; }
};

class FakeSession : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
  Q_PROPERTY(bool LockedHint READ lockedHint)
 public:
  std::atomic<bool> locked{false};
  bool lockedHint() const { return locked; }
};

TEST(DisplayDarknessOnX11, ScreenSaverDpmsAndLocksMakeItDark) {
  KESTRO_REQUIRE_X11_SESSION_AND_BUS();
  testing::ensureCoreApplication();
  QThread serviceThread;
  serviceThread.start();
  FakeScreenSaver saver;
  FakeSession session;
  saver.moveToThread(&serviceThread);
  session.moveToThread(&serviceThread);
  QDBusConnection services = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "darkness-fakes");
  ASSERT_TRUE(services.isConnected());

  // No screen saver service and no session yet: only X11 can say.
  DisplayDarkness darkness(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
  DBusDisplayState state(QDBusConnection::sessionBus(), QDBusConnection::sessionBus(),
                         QStringLiteral("/org/freedesktop/login1/session/test"));
  EXPECT_FALSE(darkness.isDark());
  EXPECT_FALSE(state.isDark());

  ASSERT_TRUE(forceScreenSaver(true));
  EXPECT_TRUE(testing::waitUntil([&] { return darkness.x11Dark(); }));
  EXPECT_TRUE(state.isDark());
  ASSERT_TRUE(forceScreenSaver(false));
  EXPECT_TRUE(testing::waitUntil([&] { return !darkness.isDark(); }));

  ASSERT_TRUE(services.registerService("org.freedesktop.ScreenSaver"));
  ASSERT_TRUE(services.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(services.registerService("org.freedesktop.login1"));
  ASSERT_TRUE(services.registerObject("/org/freedesktop/login1/session/test", &session,
                                      QDBusConnection::ExportAllProperties));
  EXPECT_FALSE(state.isDark());
  saver.active = true;
  EXPECT_TRUE(darkness.screenSaverActive());
  EXPECT_TRUE(state.isDark());
  saver.active = false;
  session.locked = true;
  EXPECT_FALSE(darkness.isDark()) << "no session path: the lock is not read";
  EXPECT_TRUE(state.isDark());
  session.locked = false;
  EXPECT_FALSE(state.isDark());

  services.unregisterObject("/org/freedesktop/ScreenSaver");
  services.unregisterObject("/org/freedesktop/login1/session/test");
  QDBusConnection::disconnectFromBus("darkness-fakes");
  serviceThread.quit();
  serviceThread.wait();
}

}  // namespace
}  // namespace kestro::platform

#include "display_darkness_test.moc"

#include <X11/Xlib.h>

bool kestro::platform::forceScreenSaver(bool on) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XForceScreenSaver(display, on ? ScreenSaverActive : ScreenSaverReset);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}
