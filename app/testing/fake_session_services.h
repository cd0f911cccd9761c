#pragma once
// Stand-ins of our own for the desktop's session services, on a bus the test names by its
// address (a private bus that dbus-run-session started): logind (its Manager with
// PrepareForSleep and GetSessionByPID, and one Session with LockedHint, Lock and Unlock) and the
// freedesktop screen saver (ActiveChanged). Each holds a connection of its own and owns the
// service's well-known name on it, as the real services do; everything runs on the thread that
// made it.
//
//   FakeLogind logind(address);
//   DBusDisplayState state(QDBusConnection::connectToBus(address, "system"), ...);
//   logind.prepareForSleep(false);   // the machine woke

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

namespace kestro::testing {

class FakeLogind;
class FakeScreenSaver;

class FakeLoginManagerAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  FakeLoginManagerAdaptor(QObject* object, FakeLogind& logind) : QDBusAbstractAdaptor(object), logind_(logind) {}
 public slots:
  QDBusObjectPath GetSessionByPID(uint pid);
 signals:
  void PrepareForSleep(bool start);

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
 signals:
  void Lock();
  void Unlock();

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
  // LockedHint changes, announced with PropertiesChanged; unlocking also sends Unlock.
  void setLocked(bool locked);

 private:
  friend class FakeLoginManagerAdaptor;
  QString connectionName_;
  QDBusConnection bus_;
  QObject manager_;
  QObject session_;
  FakeLoginManagerAdaptor* managerAdaptor_;
  FakeLoginSessionAdaptor* sessionAdaptor_;
  bool registered_ = false;
  bool locked_ = false;
  int lookups_ = 0;
};

class FakeScreenSaverAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  FakeScreenSaverAdaptor(QObject* object, FakeScreenSaver& saver) : QDBusAbstractAdaptor(object), saver_(saver) {}
 public slots:
  bool GetActive();
 signals:
  void ActiveChanged(bool active);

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
  void setActive(bool active);

 private:
  QString connectionName_;
  QDBusConnection bus_;
  QObject object_;
  FakeScreenSaverAdaptor* adaptor_;
  bool registered_ = false;
  bool active_ = false;
};

}  // namespace kestro::testing
