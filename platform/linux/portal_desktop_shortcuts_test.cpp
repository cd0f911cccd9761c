// Kestro's client of the GlobalShortcuts portal against the real portal (xdg-desktop-portal, the
// frontend every desktop runs), on a private session bus (the platform_linux_dbus CTest entry).
// Debian 12's frontend (1.16) serves org.freedesktop.portal.GlobalShortcuts, but the only backend
// that implements it, KDE's, needs KDE's shortcut daemon and its compositor to see keys; so the
// backend here is a stand-in of the test's own that serves the portal's documented backend
// interface (org.freedesktop.impl.portal.GlobalShortcuts), found by the frontend through a
// .portal file in a folder of the test's own. What Kestro sends and hears goes through the real
// frontend: its sessions, requests, and the signals it hands only to the session's owner.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/testing/event_loop.h"
#include "platform/desktop_shortcuts.h"

namespace kestro::platform {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

const char* const kFrontend = "/usr/libexec/xdg-desktop-portal";
const QString kBackendName = QStringLiteral("org.freedesktop.impl.portal.desktop.kestrotest");
const QString kImpl = QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

struct Shortcut {
  QString id;
  QVariantMap properties;
};

}  // namespace
}  // namespace kestro::platform

Q_DECLARE_METATYPE(kestro::platform::Shortcut)

namespace kestro::platform {
namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

// The backend: it binds what it is asked to, under triggers of its own choosing (as a desktop
// that lets the user choose would), and says when the user presses and lets go.
class StandInBackend final : public QDBusVirtualObject {
 public:
  explicit StandInBackend(QDBusConnection bus) : bus_(std::move(bus)) {}

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.impl.portal.GlobalShortcuts\">"
        "<method name=\"CreateSession\"><arg type=\"o\" name=\"handle\" direction=\"in\"/>"
        "<arg type=\"o\" name=\"session_handle\" direction=\"in\"/><arg type=\"s\" name=\"app_id\" direction=\"in\"/>"
        "<arg type=\"a{sv}\" name=\"options\" direction=\"in\"/><arg type=\"u\" name=\"response\" direction=\"out\"/>"
        "<arg type=\"a{sv}\" name=\"results\" direction=\"out\"/></method>"
        "<method name=\"BindShortcuts\"><arg type=\"o\" name=\"handle\" direction=\"in\"/>"
        "<arg type=\"o\" name=\"session_handle\" direction=\"in\"/><arg type=\"a(sa{sv})\" name=\"shortcuts\" direction=\"in\"/>"
        "<arg type=\"s\" name=\"parent_window\" direction=\"in\"/><arg type=\"a{sv}\" name=\"options\" direction=\"in\"/>"
        "<arg type=\"u\" name=\"response\" direction=\"out\"/><arg type=\"a{sv}\" name=\"results\" direction=\"out\"/></method>"
        "<method name=\"ListShortcuts\"><arg type=\"o\" name=\"handle\" direction=\"in\"/>"
        "<arg type=\"o\" name=\"session_handle\" direction=\"in\"/><arg type=\"u\" name=\"response\" direction=\"out\"/>"
        "<arg type=\"a{sv}\" name=\"results\" direction=\"out\"/></method>"
        "<signal name=\"Activated\"><arg type=\"o\"/><arg type=\"s\"/><arg type=\"t\"/><arg type=\"a{sv}\"/></signal>"
        "<signal name=\"Deactivated\"><arg type=\"o\"/><arg type=\"s\"/><arg type=\"t\"/><arg type=\"a{sv}\"/></signal>"
        "<signal name=\"ShortcutsChanged\"><arg type=\"o\"/><arg type=\"a(sa{sv})\"/></signal>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != kImpl) {
      // The frontend closes the session on the backend's Session object when Kestro goes.
      connection.send(message.createReply());
      return true;
    }
    const QList<QVariant> arguments = message.arguments();
    QVariantMap results;
    if (message.member() == QLatin1String("CreateSession")) {
      session = arguments.at(1).value<QDBusObjectPath>().path();
    } else if (message.member() == QLatin1String("BindShortcuts")) {
      arguments.at(2).value<QDBusArgument>() >> asked;
      QList<Shortcut> bound;
      for (const Shortcut& s : asked)
        bound.push_back({s.id, {{QStringLiteral("description"), s.properties.value(QStringLiteral("description"))},
                                {QStringLiteral("trigger_description"), triggerFor(s.id)}}});
      results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
    }
    connection.send(message.createReply(QList<QVariant>{QVariant::fromValue(uint(refuse ? 1 : 0)), results}));
    return true;
  }

  void send(const char* member, const QString& forSession, const QString& id) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kImpl, QString::fromLatin1(member));
    signal << QVariant::fromValue(QDBusObjectPath(forSession)) << id << quint64(1234) << QVariantMap();
    bus_.send(signal);
  }
  void changeTriggers() {
    QList<Shortcut> now{{QStringLiteral("talk"), {{QStringLiteral("trigger_description"), QStringLiteral("F9")}}}};
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kImpl, QStringLiteral("ShortcutsChanged"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(now);
    bus_.send(signal);
  }
  static QString triggerFor(const QString& id) { return id == QLatin1String("talk") ? "Ctrl+Alt+K" : "Ctrl+Alt+Shift+K"; }

  QString session;
  QList<Shortcut> asked;
  bool refuse = false;

 private:
  QDBusConnection bus_;
};

class DBusGlobalShortcutsPortal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTRO_PRIVATE_BUS")) GTEST_SKIP() << "runs only on the private bus of platform_linux_dbus";
    if (!QFile::exists(QString::fromLatin1(kFrontend)))
      GTEST_SKIP() << "xdg-desktop-portal is not installed (" << kFrontend << ")";
    testing::ensureCoreApplication();
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    standInBus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in"));
    ASSERT_TRUE(standInBus_.isConnected());
    backend_ = std::make_unique<StandInBackend>(standInBus_);
    ASSERT_TRUE(standInBus_.registerService(kBackendName));
    ASSERT_TRUE(standInBus_.registerVirtualObject(kPath, backend_.get(), QDBusConnection::SubPath));
    // The frontend, finding only the stand-in's .portal file.
    QFile file(portals_.filePath(QStringLiteral("kestrotest.portal")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[portal]\nDBusName=org.freedesktop.impl.portal.desktop.kestrotest\n"
               "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=kestrotest\n");
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), portals_.path());
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("kestrotest"));
    frontend_.setProcessEnvironment(environment);
    frontend_.setProcessChannelMode(QProcess::MergedChannels);
    frontend_.start(QString::fromLatin1(kFrontend), {QStringLiteral("--replace")});
    ASSERT_TRUE(frontend_.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([] {
      return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value();
    }, 30s)) << frontend_.readAll().toStdString();
  }
  void TearDown() override {
    shortcuts_.reset();
    if (frontend_.state() != QProcess::NotRunning) {
      frontend_.terminate();
      if (!frontend_.waitForFinished(5000)) frontend_.kill();
      frontend_.waitForFinished(2000);
    }
    if (backend_) standInBus_.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
  }

  QTemporaryDir portals_;
  QDBusConnection standInBus_{QStringLiteral("none")};
  std::unique_ptr<StandInBackend> backend_;
  QProcess frontend_;
  std::unique_ptr<DesktopShortcuts> shortcuts_;
};

TEST_F(DBusGlobalShortcutsPortal, RegistersTalkAndTypeAndHearsTheirPressesAndReleases) {
  shortcuts_ = makePortalDesktopShortcuts(QDBusConnection::sessionBus());
  std::vector<std::string> heard;
  QObject::connect(shortcuts_.get(), &DesktopShortcuts::activated,
                   [&](DesktopShortcut s) { heard.push_back(s == DesktopShortcut::talk ? "talk down" : "type down"); });
  QObject::connect(shortcuts_.get(), &DesktopShortcuts::deactivated,
                   [&](DesktopShortcut s) { heard.push_back(s == DesktopShortcut::talk ? "talk up" : "type up"); });
  shortcuts_->start();
  ASSERT_TRUE(waitUntil([&] { return shortcuts_->state() != DesktopShortcuts::State::asking; }, 30s))
      << frontend_.readAll().toStdString();
  ASSERT_EQ(shortcuts_->state(), DesktopShortcuts::State::bound) << shortcuts_->unavailableReason();
  // Asked for by name, with what the desktop shows and the preferred triggers.
  ASSERT_EQ(backend_->asked.size(), 2);
  EXPECT_EQ(backend_->asked[0].id, QStringLiteral("talk"));
  EXPECT_EQ(backend_->asked[0].properties.value(QStringLiteral("description")).toString(), QStringLiteral("Talk to Kestro"));
  EXPECT_EQ(backend_->asked[0].properties.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("CTRL+ALT+K"));
  EXPECT_EQ(backend_->asked[1].id, QStringLiteral("type"));
  EXPECT_EQ(backend_->asked[1].properties.value(QStringLiteral("description")).toString(), QStringLiteral("Type to Kestro"));
  // The triggers the desktop chose are the ones Kestro tells the user.
  EXPECT_EQ(shortcuts_->trigger(DesktopShortcut::talk), "Ctrl+Alt+K");
  EXPECT_EQ(shortcuts_->trigger(DesktopShortcut::type), "Ctrl+Alt+Shift+K");

  // Held and let go, twice; the type shortcut pressed; another session's shortcut and an id Kestro
  // never asked for are not Kestro's.
  backend_->send("Activated", backend_->session, QStringLiteral("talk"));
  backend_->send("Deactivated", backend_->session, QStringLiteral("talk"));
  backend_->send("Activated", QStringLiteral("/org/freedesktop/portal/desktop/session/other/x"), QStringLiteral("talk"));
  backend_->send("Activated", backend_->session, QStringLiteral("quit"));
  backend_->send("Activated", backend_->session, QStringLiteral("type"));
  backend_->send("Deactivated", backend_->session, QStringLiteral("type"));
  const std::vector<std::string> expected{"talk down", "talk up", "type down", "type up"};
  EXPECT_TRUE(waitUntil([&] { return heard.size() >= expected.size(); }, 10s));
  testing::processEventsFor(200ms);
  EXPECT_EQ(heard, expected);

  // The user chose another key for talking.
  backend_->changeTriggers();
  EXPECT_TRUE(waitUntil([&] { return shortcuts_->trigger(DesktopShortcut::talk) == "F9"; }, 10s));
}

TEST_F(DBusGlobalShortcutsPortal, ADeclinedBindingLeavesNoShortcutsAndSaysSo) {
  backend_->refuse = true;
  shortcuts_ = makePortalDesktopShortcuts(QDBusConnection::sessionBus());
  shortcuts_->start();
  ASSERT_TRUE(waitUntil([&] { return shortcuts_->state() != DesktopShortcuts::State::asking; }, 30s));
  EXPECT_EQ(shortcuts_->state(), DesktopShortcuts::State::unavailable);
  EXPECT_FALSE(shortcuts_->unavailableReason().empty());
}

// Where no backend implements the portal (GNOME 43, sway), the frontend has no such interface.
TEST(DBusGlobalShortcutsWithoutAPortal, NoPortalMeansNoShortcuts) {
  if (!std::getenv("KESTRO_PRIVATE_BUS")) GTEST_SKIP() << "runs only on the private bus of platform_linux_dbus";
  testing::ensureCoreApplication();
  auto shortcuts = makePortalDesktopShortcuts(QDBusConnection::sessionBus());
  shortcuts->start();
  ASSERT_TRUE(waitUntil([&] { return shortcuts->state() != DesktopShortcuts::State::asking; }, 40s));
  EXPECT_EQ(shortcuts->state(), DesktopShortcuts::State::unavailable);
  EXPECT_NE(shortcuts->unavailableReason().find("no GlobalShortcuts portal"), std::string::npos)
      << shortcuts->unavailableReason();
}

}  // namespace
}  // namespace kestro::platform
