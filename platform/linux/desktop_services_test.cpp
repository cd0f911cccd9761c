// The desktop's small services for real: the autostart entry written where the session reads it
// (checked by desktop-file-validate), and, on a private session bus of the test's own
// (platform_linux_dbus), notifications through a freedesktop notification server and the wake
// and unlock signals of stand-ins for logind and the screen saver (the real logind lives on the
// system bus, which a test cannot own), and the portal's clients against a stand-in of the portal's
// documented interfaces (app/testing/fake_portal.h): no test here can answer the dialogs of a real
// desktop's portal, which need GNOME Shell or Plasma.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariantMap>

#include <cstdlib>

#include "app/testing/event_loop.h"
#include "app/testing/fake_portal.h"
#include "app/testing/fake_session_services.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"
#include "platform/linux/dbus_display_state.h"
#include "platform/linux/dbus_notifier.h"
#include "platform/linux/portal_screenshot.h"
#include "platform/linux/remote_desktop.h"
#include "platform/linux/remote_desktop_backends.h"
#include "platform/linux/xdg_portal.h"
#include "platform/sim/sim_screens.h"
#include "platform/input_monitor.h"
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

std::vector<testing::FakePortal::Call> callsOf(const testing::FakePortal& portal, const QString& method) {
  std::vector<testing::FakePortal::Call> found;
  for (const auto& call : portal.calls())
    if (call.method == method) found.push_back(call);
  return found;
}

// The options map of a call (its last map argument).
QVariantMap optionsOf(const testing::FakePortal::Call& call) {
  for (auto it = call.arguments.rbegin(); it != call.arguments.rend(); ++it)
    if (it->typeId() == QMetaType::QVariantMap) return it->toMap();
  return {};
}

// The first start asks for the keyboard, the pointer and the screen, and keeps the restore token
// the answer brings; the next asks with it (the desktop then shows no dialog). What Kestro posts
// goes through the session, positions on the stream.
TEST(DBusPortalRemoteDesktop, AsksOnceKeepsTheRestoreTokenAndPostsThroughTheSession) {
  KESTRO_REQUIRE_PRIVATE_BUS();
  testing::TempHome home;
  testing::FakePortal portal;
  ASSERT_TRUE(portal.start()) << portal.error().toStdString();
  {
    RemoteDesktopSession session(RemoteDesktopSession::Transport::portal, QDBusConnection::sessionBus());
    ASSERT_EQ(testing::runTask(session.ensureStarted(std::chrono::seconds(10))), RemoteDesktopSession::State::started)
        << session.failure().value_or("");
    const auto devices = callsOf(portal, "SelectDevices");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(optionsOf(devices[0]).value("types").toUInt(), 3u) << "keyboard and pointer";
    EXPECT_EQ(optionsOf(devices[0]).value("persist_mode").toUInt(), 2u) << "kept until the user withdraws it";
    EXPECT_FALSE(optionsOf(devices[0]).contains("restore_token"));
    const auto sources = callsOf(portal, "SelectSources");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(optionsOf(sources[0]).value("types").toUInt(), 1u) << "a monitor";
    ASSERT_TRUE(session.stream());
    EXPECT_EQ(session.stream()->node, 42u);
    EXPECT_EQ(session.stream()->area, (Rect{0, 0, 1280, 800}));
    EXPECT_GE(session.stream()->pipeWireFd, 0);
    EXPECT_EQ(storedPortalToken("remote-desktop"), "fake-restore-token");

    auto input = makeRemoteDesktopInputEvents(std::shared_ptr<RemoteDesktopSession>(&session, [](auto*) {}), nullptr, {});
    ASSERT_FALSE(input->unavailableReason());
    ASSERT_TRUE(input->postButton(0, true, 1, {100, 50}) && input->postButton(0, false, 1, {100, 50}));
    ASSERT_TRUE(input->postScroll(2, 0));
    ASSERT_TRUE(input->postKey('a', true, ControlModifier) && input->postKey('a', false, ControlModifier));
    ASSERT_TRUE(portal.waitForCall("NotifyPointerAxisDiscrete"));
    // The session's start pressed and let go a Shift of its own (the desktop makes the session's
    // keyboard at its first key).
    ASSERT_TRUE(waitUntil([&] { return callsOf(portal, "NotifyKeyboardKeysym").size() == 6; }));
    const auto motion = callsOf(portal, "NotifyPointerMotionAbsolute");
    ASSERT_EQ(motion.size(), 1u);
    EXPECT_EQ(motion[0].arguments.value(2).toUInt(), 42u) << "on the stream";
    EXPECT_EQ(motion[0].arguments.value(3).toDouble(), 100.0);
    EXPECT_EQ(motion[0].arguments.value(4).toDouble(), 50.0);
    const auto buttons = callsOf(portal, "NotifyPointerButton");
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].arguments.value(2).toInt(), 0x110) << "the left button's evdev code";
    EXPECT_EQ(buttons[0].arguments.value(3).toUInt(), 1u);
    EXPECT_EQ(buttons[1].arguments.value(3).toUInt(), 0u);
    const auto wheel = callsOf(portal, "NotifyPointerAxisDiscrete");
    EXPECT_EQ(wheel[0].arguments.value(2).toUInt(), 0u);
    EXPECT_EQ(wheel[0].arguments.value(3).toInt(), -2) << "two clicks up";
    const auto keys = callsOf(portal, "NotifyKeyboardKeysym");
    EXPECT_EQ(keys[0].arguments.value(2).toInt(), 0xffe1);
    EXPECT_EQ(keys[2].arguments.value(2).toInt(), 0xffe3) << "Control first";
    EXPECT_EQ(keys[3].arguments.value(2).toInt(), int('a'));
    EXPECT_EQ(keys[5].arguments.value(2).toInt(), 0xffe3) << "and let go last";
    EXPECT_EQ(keys[5].arguments.value(3).toUInt(), 0u);

    // The portal may handle calls in another order than they came, so a key's release is sent
    // only once its press has been answered.
    portal.holdInputAnswers(true);
    ASSERT_TRUE(input->postKey('b', true, 0) && input->postKey('b', false, 0));
    ASSERT_TRUE(waitUntil([&] { return callsOf(portal, "NotifyKeyboardKeysym").size() == 7; }));
    testing::processEventsFor(std::chrono::milliseconds(300));
    EXPECT_EQ(callsOf(portal, "NotifyKeyboardKeysym").size(), 7u) << "the release went before the press was answered";
    portal.holdInputAnswers(false);
    ASSERT_TRUE(waitUntil([&] { return callsOf(portal, "NotifyKeyboardKeysym").size() == 8; }));
    EXPECT_EQ(callsOf(portal, "NotifyKeyboardKeysym")[7].arguments.value(3).toUInt(), 0u);
  }
  // The session was closed with its owner.
  EXPECT_TRUE(portal.waitForCall("Close"));

  RemoteDesktopSession again(RemoteDesktopSession::Transport::portal, QDBusConnection::sessionBus());
  ASSERT_EQ(testing::runTask(again.ensureStarted(std::chrono::seconds(10))), RemoteDesktopSession::State::started);
  const auto devices = callsOf(portal, "SelectDevices");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(optionsOf(devices[1]).value("restore_token").toString(), "fake-restore-token");
}

// A refusal at the desktop's prompt is told as one, the kept consent is dropped, and the next
// ask asks again.
TEST(DBusPortalRemoteDesktop, ARefusalIsToldAndTheNextAskAsksAgain) {
  KESTRO_REQUIRE_PRIVATE_BUS();
  testing::TempHome home;
  storePortalToken("remote-desktop", "old-token");
  testing::FakePortal portal;
  ASSERT_TRUE(portal.start()) << portal.error().toStdString();
  portal.refuseStart();
  auto session = std::make_shared<RemoteDesktopSession>(RemoteDesktopSession::Transport::portal, QDBusConnection::sessionBus());
  auto input = makeRemoteDesktopInputEvents(session, nullptr, {});
  const auto reason = testing::runTask(input->ready());
  ASSERT_TRUE(reason);
  EXPECT_NE(reason->find("you declined, at the desktop's prompt, to let Kestro use the keyboard and pointer"),
            std::string::npos)
      << *reason;
  EXPECT_FALSE(input->postKey('a', true, 0)) << "nothing goes through a refused session";
  EXPECT_EQ(storedPortalToken("remote-desktop"), std::nullopt);

  // The screen shared with remote interaction left off in the dialog: a session with no
  // keyboard and no pointer is a refusal too, and is closed.
  portal.refuseStart(false);
  portal.grantDevices(0);
  const auto withoutInput = testing::runTask(input->ready());
  ASSERT_TRUE(withoutInput);
  EXPECT_NE(withoutInput->find("without allowing remote interaction"), std::string::npos) << *withoutInput;
  EXPECT_TRUE(portal.waitForCall("Close"));
  EXPECT_FALSE(input->postKey('a', true, 0));
  EXPECT_EQ(storedPortalToken("remote-desktop"), std::nullopt);

  portal.grantDevices(3);
  EXPECT_EQ(testing::runTask(input->ready()), std::nullopt);
  EXPECT_EQ(callsOf(portal, "Start").size(), 3u);
}

// The portal's picture of the whole desktop is cut to the region asked, at the desktop's
// density; its file is removed where it is a temporary one; a refusal is told and the next
// capture asks again.
TEST(DBusPortalScreenshot, APictureIsCutFromTheDesktopAndARefusalIsTold) {
  KESTRO_REQUIRE_PRIVATE_BUS();
  testing::TempHome home;
  testing::FakePortal portal;
  ASSERT_TRUE(portal.start()) << portal.error().toStdString();
  // Two displays side by side at twice the density: the portal's picture holds both.
  SimScreens screens({SimScreens::screen({0, 0, 640, 400}, 2.0, 1), SimScreens::screen({640, 0, 640, 400}, 2.0, 2)});
  QImage desktop(2560, 800, QImage::Format_RGB32);
  desktop.fill(Qt::white);
  QPainter(&desktop).fillRect(QRect(1400, 200, 200, 100), Qt::red);  // (700, 100) 100 × 50 in points
  QTemporaryDir temporary(QDir::tempPath() + "/kestro-portal-XXXXXX");
  portal.setScreenshot(desktop, temporary.path());
  auto capture = makePortalScreenCapture(&screens, false);
  EXPECT_FALSE(capture->capturesWithoutAsking()) << "the desktop may ask before the first";
  ASSERT_FALSE(capture->unavailableReason()) << *capture->unavailableReason();
  const auto picture = capture->grab({700, 100, 100, 50}, false, false);
  ASSERT_TRUE(picture) << capture->unavailableReason().value_or("");
  EXPECT_EQ(picture->size(), QSize(200, 100));
  EXPECT_EQ(picture->pixelColor(10, 10), QColor(Qt::red));
  EXPECT_EQ(picture->pixelColor(190, 90), QColor(Qt::red));
  EXPECT_FALSE(QFile::exists(portal.lastScreenshotFile())) << "a temporary file is Kestro's to remove";
  EXPECT_TRUE(capture->capturesWithoutAsking()) << "the user's consent was given";
  const auto options = optionsOf(callsOf(portal, "Screenshot").back());
  EXPECT_EQ(options.value("interactive").toBool(), false) << "no picker";

  // A file the portal saved elsewhere (a folder of pictures) is the user's. In the user's data
  // folder, not beside the build: a build may itself live under /tmp.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  ASSERT_TRUE(QDir().mkpath(data));
  QTemporaryDir pictures(data + "/kestro-pictures-XXXXXX");
  ASSERT_TRUE(pictures.isValid());
  portal.setScreenshot(desktop, pictures.path());
  ASSERT_TRUE(capture->grab({0, 0, 10, 10}, false, false));
  EXPECT_TRUE(QFile::exists(portal.lastScreenshotFile()));

  portal.refuseScreenshot();
  EXPECT_FALSE(capture->grab({0, 0, 10, 10}, false, false));
  ASSERT_TRUE(capture->unavailableReason());
  EXPECT_NE(capture->unavailableReason()->find("you declined, at the desktop's prompt, to let Kestro take screenshots"),
            std::string::npos);
  portal.refuseScreenshot(false);
  EXPECT_EQ(testing::runTask(capture->ready()), std::nullopt) << "the next capture asks again";
  EXPECT_TRUE(capture->grab({0, 0, 10, 10}, false, false));
}

}  // namespace
}  // namespace kestro::platform

