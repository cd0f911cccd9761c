// The desktop's small services for real: the autostart entry written where the session reads it
// (checked by desktop-file-validate), and, on a private session bus of the test's own
// (platform_linux_dbus), notifications through a freedesktop notification server and the wake
// and unlock signals of stand-ins for logind and the screen saver (the real logind lives on the
// system bus, which a test cannot own).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariantMap>

#include <cstdlib>

#include "app/testing/event_loop.h"
#include "app/testing/fake_session_services.h"
#include "core/fs/atomic_file.h"
#include "platform/linux/dbus_display_state.h"
#include "platform/linux/dbus_notifier.h"
#include "platform/login_item.h"

namespace kestro::platform {
namespace {

using testing::waitUntil;

// Whether desktop-file-validate takes the entry without a word.
void expectValidEntry(const std::filesystem::path& entry) {
  const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  if (validate.isEmpty()) {
    ADD_FAILURE() << "desktop-file-validate is not installed (desktop-file-utils)";
    return;
  }
  QProcess check;
  check.start(validate, {QString::fromStdString(entry.string())});
  ASSERT_TRUE(check.waitForFinished(20000));
  const std::string said = check.readAllStandardOutput().toStdString();
  EXPECT_EQ(check.exitCode(), 0) << said;
  EXPECT_EQ(QString::fromStdString(said).trimmed(), QString()) << entry;
}

TEST(AutostartLoginItem, AValidEntryForTheProgramIsWrittenAndRemoved) {
  QTemporaryDir dir;
  const std::filesystem::path entry = std::filesystem::path(dir.path().toStdString()) / "autostart" / "com.kestro.app.desktop";
  const std::filesystem::path program = "/opt/My Tools/kestro$1 \"quoted\" 100%";
  auto item = makeAutostartLoginItem(entry, program);
  EXPECT_EQ(item->status(), LoginItemStatus::notRegistered);
  ASSERT_EQ(item->registerItem(), std::nullopt);
  EXPECT_EQ(item->status(), LoginItemStatus::enabled);
  const std::string text = fs::readFile(entry).value_or("");
  EXPECT_NE(text.find("Exec=\"/opt/My Tools/kestro\\\\$1 \\\\\"quoted\\\\\" 100%%\"\n"), std::string::npos) << text;
  expectValidEntry(entry);

  // Switched off by the user in the desktop's own start-up settings: not Kestro's to turn on.
  ASSERT_FALSE(fs::writeAtomically(entry, text + "Hidden=true\n", fs::FileMode::Default));
  EXPECT_EQ(item->status(), LoginItemStatus::notFound);
  EXPECT_EQ(item->unregisterItem(), std::nullopt);
  EXPECT_EQ(item->status(), LoginItemStatus::notRegistered);
}

// The application menu's entry starts the same program, with an action each for talking, typing
// and Settings; it is written again only when it says something else.
TEST(AutostartLoginItem, TheApplicationMenuEntryStartsTheProgramWithItsActions) {
  QTemporaryDir dir;
  const std::filesystem::path root(dir.path().toStdString());
  const std::filesystem::path launcher = root / "applications" / "com.kestro.app.desktop";
  const std::filesystem::path icon = root / "KestroMark.png";
  ASSERT_FALSE(fs::writeAtomically(icon, "png", fs::FileMode::Default));
  auto item = makeAutostartLoginItem(root / "autostart" / "com.kestro.app.desktop", "/opt/My Tools/kestro", launcher, icon);
  ASSERT_EQ(item->installLauncher(), std::nullopt);
  const std::string text = fs::readFile(launcher).value_or("");
  for (const char* line : {"Exec=\"/opt/My Tools/kestro\"\n", "Actions=talk;type;settings;\n",
                           "[Desktop Action talk]\nName=Talk to Kestro\nExec=\"/opt/My Tools/kestro\" --talk\n",
                           "[Desktop Action type]\nName=Type to Kestro\nExec=\"/opt/My Tools/kestro\" --type\n",
                           "[Desktop Action settings]\nName=Kestro Settings\nExec=\"/opt/My Tools/kestro\" --settings\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  EXPECT_NE(text.find("Icon=" + icon.string() + "\n"), std::string::npos) << text;
  expectValidEntry(launcher);
  // The same program again leaves the file alone; a moved program rewrites it (without an icon
  // that is gone).
  const auto written = std::filesystem::last_write_time(launcher);
  ASSERT_EQ(item->installLauncher(), std::nullopt);
  EXPECT_EQ(std::filesystem::last_write_time(launcher), written);
  std::filesystem::remove(icon);
  auto moved = makeAutostartLoginItem(root / "autostart" / "com.kestro.app.desktop", "/usr/bin/kestro", launcher, icon);
  ASSERT_EQ(moved->installLauncher(), std::nullopt);
  EXPECT_EQ(fs::readFile(launcher), launcherEntryText("/usr/bin/kestro", ""));
  EXPECT_EQ(fs::readFile(launcher)->find("Icon="), std::string::npos);
  expectValidEntry(launcher);
}

bool onPrivateBus() { return std::getenv("KESTRO_PRIVATE_BUS") && QDBusConnection::sessionBus().isConnected(); }

#define KESTRO_REQUIRE_PRIVATE_BUS()                                                                  \
  do {                                                                                                \
    testing::ensureCoreApplication();                                                                 \
    if (!onPrivateBus()) GTEST_SKIP() << "runs only on the private bus of platform_linux_dbus";       \
  } while (0)

TEST(DBusNotifications, EachPostIsANewNotificationWithItsBodyEscapedWhereMarkupIsRead) {
  KESTRO_REQUIRE_PRIVATE_BUS();
  {
    testing::FakeNotificationServer notifications(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")));
    ASSERT_TRUE(notifications.isRegistered());
    struct Row {
      QStringList capabilities;
      QString body;
    };
    for (const Row& row : {Row{{"body", "body-markup"}, "Tom &amp; Jerry &lt;3 &gt;"}, Row{{"body"}, "Tom & Jerry <3 >"}}) {
      notifications.setCapabilities(row.capabilities);
      notifications.clear();
      DBusNotifier notifier(QDBusConnection::sessionBus());
      std::optional<bool> granted;
      notifier.requestAuthorization([&](bool g, std::optional<std::string>) { granted = g; });
      ASSERT_TRUE(waitUntil([&] { return granted.has_value(); }));
      EXPECT_TRUE(*granted);
      int answered = 0;
      for (int i = 0; i < 2; ++i)
        notifier.add({"Kestro <finished>", "Tom & Jerry <3 >", true}, [&](std::optional<std::string> error) {
          EXPECT_EQ(error, std::nullopt);
          ++answered;
        });
      ASSERT_TRUE(waitUntil([&] { return answered == 2; }));
      const auto shown = notifications.shown();
      ASSERT_EQ(shown.size(), 2u);
      for (const auto& s : shown) {
        EXPECT_EQ(s.app, "Kestro");
        EXPECT_EQ(s.summary, "Kestro <finished>");
        EXPECT_EQ(s.body, row.body);
        EXPECT_EQ(s.replaces, 0u);  // never replaces an earlier one
        EXPECT_EQ(s.hints.value(QStringLiteral("sound-name")).toString(), "message-new-instant");
      }
    }
  }

  // No server at all: permission fails with the reason.
  DBusNotifier lonely(QDBusConnection::sessionBus());
  std::optional<std::string> error;
  bool answered = false;
  lonely.requestAuthorization([&](bool g, std::optional<std::string> e) {
    EXPECT_FALSE(g);
    error = e;
    answered = true;
  });
  ASSERT_TRUE(waitUntil([&] { return answered; }));
  EXPECT_TRUE(error.has_value());
}

TEST(DBusDisplayState, WakeUnlockAndDisplayWakeArriveFromTheirServices) {
  KESTRO_REQUIRE_PRIVATE_BUS();
  // Stand-ins for logind (its names and paths) and a screen saver, on a connection of their own.
  QDBusConnection services = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-ins"));
  ASSERT_TRUE(services.registerService(QStringLiteral("org.freedesktop.login1")));
  const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");
  DBusDisplayState state(QDBusConnection::sessionBus(), QDBusConnection::sessionBus(), sessionPath);
  int woke = 0, screens = 0, unlocked = 0, slept = 0;
  QObject::connect(&state, &DisplayState::didWake, [&] { ++woke; });
  QObject::connect(&state, &DisplayState::screensDidWake, [&] { ++screens; });
  QObject::connect(&state, &DisplayState::screenUnlocked, [&] { ++unlocked; });
  QObject::connect(&state, &DisplayState::screensDidSleep, [&] { ++slept; });
  testing::processEventsFor(std::chrono::milliseconds(200));

  auto send = [&](const QString& path, const QString& interface, const QString& name, QVariantList args) {
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(args);
    ASSERT_TRUE(services.send(signal));
  };
  const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
  send(QStringLiteral("/org/freedesktop/login1"), manager, QStringLiteral("PrepareForSleep"), {true});
  send(QStringLiteral("/org/freedesktop/login1"), manager, QStringLiteral("PrepareForSleep"), {false});
  ASSERT_TRUE(waitUntil([&] { return woke == 1; }));
  auto locked = [&](bool value) {
    QVariantMap changed;
    changed.insert(QStringLiteral("LockedHint"), value);
    send(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
         {QStringLiteral("org.freedesktop.login1.Session"), changed, QStringList()});
  };
  locked(true);
  ASSERT_TRUE(waitUntil([&] { return slept == 1; })) << "the lock darkens the displays";
  locked(false);
  ASSERT_TRUE(waitUntil([&] { return unlocked == 1; }));
  send(QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
       QStringLiteral("ActiveChanged"), {true});
  ASSERT_TRUE(waitUntil([&] { return slept == 2; })) << "the screen saver's start too";
  send(QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
       QStringLiteral("ActiveChanged"), {false});
  ASSERT_TRUE(waitUntil([&] { return screens == 1; }));
  testing::processEventsFor(std::chrono::milliseconds(200));
  EXPECT_EQ(woke, 1);
  EXPECT_EQ(unlocked, 1);
  EXPECT_EQ(screens, 1);
  EXPECT_EQ(slept, 2);
  QDBusConnection::disconnectFromBus(QStringLiteral("stand-ins"));
}

}  // namespace
}  // namespace kestro::platform

