/*
 * Turns D-Bus signals from the system and session buses into the sleep, wake and unlock signals of
 * DisplayState. The constructor subscribes on whichever bus is connected; watchSession adds the
 * logind session, at once when its path is given and otherwise after logind has named it. The
 * slots for session and display properties compare against locked_ and powerSaving_, so a repeated
 * value emits nothing, while the sleep and screen saver slots pass their signal straight on.
 */
#include "platform/linux/dbus_display_state.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

#include <unistd.h>

#include "platform/linux/system_display_state.h"
#include "platform/linux/x11_screen_saver.h"

namespace kestro::platform {

namespace {
constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
}  // namespace

// darkness_ is built from the members, since the parameters have been moved from by then; this
// relies on system_ and session_ being declared before it.
DBusDisplayState::DBusDisplayState(QDBusConnection system, QDBusConnection session, std::optional<QString> sessionPath)
    : system_(std::move(system)), session_(std::move(session)), darkness_(system_, session_, sessionPath) {
  if (system_.isConnected()) {
    // SLOT() names are matched as text at run time, so a renamed slot or changed parameter still
    // compiles but no longer connects.
    system_.connect(kLogin, kLoginPath, kManager, QStringLiteral("PrepareForSleep"), this,
                    SLOT(onPrepareForSleep(bool)));
    if (sessionPath) {
      watchSession(*sessionPath);
    } else {
      QDBusMessage call = QDBusMessage::createMethodCall(kLogin, kLoginPath, kManager, QStringLiteral("GetSessionByPID"));
      call << quint32(::getpid());
      // The call doesn't block start-up. Both the watcher's parent and the connection's context
      // are this object, so the callback can't run after it is gone.
      auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(call), this);
      connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        // On an error the session stays unwatched: no lock or unlock is reported, but the other
        // subscriptions go on working.
        if (!reply.isError()) watchSession(reply.value().path());
      });
    }
  }
  // An empty service name accepts the signal from whichever sender emits it at that path.
  if (session_.isConnected()) {
    // Screen savers answer at either of these names and paths.
    session_.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                     QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
    session_.connect(QString(), QStringLiteral("/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                     QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
    session_.connect(QString(), QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                     QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
    session_.connect(QString(), QString::fromLatin1(kMutterDisplayConfigPath),
                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
                     SLOT(onDisplayConfigChanged(QString, QVariantMap, QStringList)));
    // The starting value for onDisplayConfigChanged to compare with: if the displays already save
    // power at launch, a signal repeating that is no change.
    powerSaving_ = darkness_.displaysPowerSaving();
  }
}

// The signals are connected before the current LockedHint is asked for, so a change made while the
// question is under way is still heard.
void DBusDisplayState::watchSession(const QString& path) {
  darkness_.setSessionPath(path);
  system_.connect(kLogin, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
                  SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
  system_.connect(kLogin, path, kSession, QStringLiteral("Unlock"), this, SLOT(onSessionUnlock()));
  // Whether the session is locked already: an unlock after a launch behind the lock screen is
  // one too.
  QDBusMessage get = QDBusMessage::createMethodCall(kLogin, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << QString::fromLatin1(kSession) << QStringLiteral("LockedHint");
  auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(get), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<QDBusVariant> reply = *w;
    // Only sets the starting state and emits nothing; on an error locked_ keeps its value.
    if (!reply.isError()) locked_ = reply.value().variant().toBool();
  });
}

void DBusDisplayState::onPrepareForSleep(bool start) {
  if (!start) emit didWake();
}

// PropertiesChanged carries changes for any interface of the object, so other interfaces and
// changes without LockedHint are ignored. Going from locked to unlocked emits screenUnlocked; the
// reverse counts as the screens going to sleep.
void DBusDisplayState::onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
  if (interface != QLatin1String(kSession)) return;
  const auto it = changed.find(QStringLiteral("LockedHint"));
  if (it == changed.end()) return;
  const bool locked = it->toBool();
  const bool wasLocked = locked_;
  locked_ = locked;
  if (wasLocked && !locked) emit screenUnlocked();
  if (!wasLocked && locked) emit screensDidSleep();
}

void DBusDisplayState::onSessionUnlock() {
  // The hint may follow; the unlock is reported once.
  if (locked_) {
    // With locked_ cleared here, a LockedHint of false that arrives afterwards finds no change and
    // doesn't report the unlock a second time.
    locked_ = false;
  }
  emit screenUnlocked();
}

void DBusDisplayState::onScreenSaverActiveChanged(bool active) {
  if (active) emit screensDidSleep();
  else emit screensDidWake();
}

void DBusDisplayState::onDisplayConfigChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
  if (interface != QLatin1String(kMutterDisplayConfig)) return;
  const auto it = changed.find(QString::fromLatin1(kPowerSaveMode));
  if (it == changed.end()) return;
  const bool saving = powerSaving(*it);
  // A move between two modes that both count as saving is no change and emits nothing.
  if (saving == powerSaving_) return;
  powerSaving_ = saving;
  if (saving) emit screensDidSleep();
  else emit screensDidWake();
}

// No session path is passed, so the D-Bus part asks logind for this process's session.
std::unique_ptr<DisplayState> makeSystemDisplayState() {
  return std::make_unique<SystemDisplayState>(
      std::make_unique<DBusDisplayState>(QDBusConnection::systemBus(), QDBusConnection::sessionBus()),
      std::make_unique<X11ScreenSaver>());
}

}  // namespace kestro::platform
