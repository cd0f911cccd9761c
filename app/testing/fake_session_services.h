#pragma once
// Stand-ins of our own for the desktop's session services, on a bus the test names by its
// address (a private bus that dbus-run-session started): logind (its Manager with
// PrepareForSleep and GetSessionByPID, and one Session with LockedHint, Lock and Unlock), the
// freedesktop screen saver (ActiveChanged) and a freedesktop notification server that keeps what
// it was asked to show. Each holds a connection of its own and owns the
// service's well-known name on it, as the real services do. Calls are answered on a thread of
// the stand-in's own, as another process would answer them: a caller may block on them (the
// display state's reads do). Signals go out from the thread that asks for them.
//
//   FakeLogind logind(address);
//   DBusDisplayState state(QDBusConnection::connectToBus(address, "system"), ...);
//   logind.prepareForSleep(false);   // the machine woke

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QThread>

#include <QMutex>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <vector>

namespace kestro::testing {

class FakeLogind;
class FakeScreenSaver;
class FakeNotificationServer;

class FakeLoginManagerAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  FakeLoginManagerAdaptor(QObject* object, FakeLogind& logind) : QDBusAbstractAdaptor(object), logind_(logind) {}
 public slots:
  QDBusObjectPath GetSessionByPID(uint pid);

 private:
  FakeLogind& logind_;
};

class FakeLoginSessionAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
  Q_PROPERTY(bool LockedHint READ lockedHint)
 public:
  FakeLoginSessionAdaptor(QObject* object, FakeLogind& logind) : QDBusAbstractAdaptor(object), logind_(logind) {}
  bool lockedHint() const;

 private:
  FakeLogind& logind_;
};

class FakeLogind final : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_3142";

  // Owns "org.freedesktop.login1" on the bus at `busAddress`; `locked` is the session's hint at start.
  explicit FakeLogind(const QString& busAddress, bool locked = false);
  ~FakeLogind() override;

  bool isRegistered() const { return registered_; }
  bool locked() const { return locked_; }
  int sessionLookups() const { return lookups_; }

  // PrepareForSleep(start) on the manager.
  void prepareForSleep(bool start);
  // LockedHint changes, announced with PropertiesChanged; then Lock or Unlock.
  void setLocked(bool locked);

 private:
  friend class FakeLoginManagerAdaptor;
  void signal(const QString& path, const QString& interface, const QString& name, const QVariantList& arguments);

  QThread thread_;  // before the objects it serves: it outlives them
  QString connectionName_;
  QDBusConnection bus_;
  QObject manager_;
  QObject session_;
  bool registered_ = false;
  std::atomic<bool> locked_;
  std::atomic<int> lookups_{0};
};

class FakeScreenSaverAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  FakeScreenSaverAdaptor(QObject* object, FakeScreenSaver& saver) : QDBusAbstractAdaptor(object), saver_(saver) {}
 public slots:
  bool GetActive();

 private:
  FakeScreenSaver& saver_;
};

class FakeScreenSaver final : public QObject {
  Q_OBJECT
 public:
  // Owns "org.freedesktop.ScreenSaver" at /org/freedesktop/ScreenSaver on the bus at `busAddress`.
  explicit FakeScreenSaver(const QString& busAddress);
  ~FakeScreenSaver() override;

  bool isRegistered() const { return registered_; }
  bool active() const { return active_; }
  // GetActive's answer, announced with ActiveChanged.
  void setActive(bool active);

 private:
  QThread thread_;  // before the object it serves: it outlives it
  QString connectionName_;
  QDBusConnection bus_;
  QObject object_;
  bool registered_ = false;
  std::atomic<bool> active_{false};
};

class FakeNotificationsAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  FakeNotificationsAdaptor(QObject* object, FakeNotificationServer& server) : QDBusAbstractAdaptor(object), server_(server) {}
 public slots:
  QStringList GetCapabilities();
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout);

 private:
  FakeNotificationServer& server_;
};

class FakeNotificationServer final : public QObject {
  Q_OBJECT
 public:
  struct Shown {
    QString app, summary, body;
    uint replaces = 0;
    QVariantMap hints;
  };

  // Owns "org.freedesktop.Notifications" at /org/freedesktop/Notifications on the bus at
  // `busAddress`, answering GetCapabilities with `capabilities`.
  explicit FakeNotificationServer(const QString& busAddress, QStringList capabilities = {QStringLiteral("body")});
  ~FakeNotificationServer() override;

  bool isRegistered() const { return registered_; }
  void setCapabilities(QStringList capabilities);
  // What Notify was asked to show, in order.
  std::vector<Shown> shown() const;
  void clear();

 private:
  friend class FakeNotificationsAdaptor;

  QThread thread_;  // before the object it serves: it outlives it
  QString connectionName_;
  QDBusConnection bus_;
  QObject object_;
  bool registered_ = false;
  mutable QMutex mutex_;
  QStringList capabilities_;
  std::vector<Shown> shown_;
};

}  // namespace kestro::testing
