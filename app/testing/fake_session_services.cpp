#include "app/testing/fake_session_services.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <atomic>

namespace kestro::testing {

namespace {

QString uniqueConnectionName(const char* what) {
  static std::atomic<int> next{0};
  return QStringLiteral("kestro-fake-%1-%2").arg(QLatin1String(what)).arg(++next);
}

}  // namespace

QDBusObjectPath FakeLoginManagerAdaptor::GetSessionByPID(uint) {
  ++logind_.lookups_;
  return QDBusObjectPath(QString::fromLatin1(FakeLogind::kSessionPath));
}

bool FakeLoginSessionAdaptor::lockedHint() const { return logind_.locked(); }

FakeLogind::FakeLogind(const QString& busAddress, bool locked)
    : connectionName_(uniqueConnectionName("logind")),
      bus_(QDBusConnection::connectToBus(busAddress, connectionName_)),
      managerAdaptor_(new FakeLoginManagerAdaptor(&manager_, *this)),
      sessionAdaptor_(new FakeLoginSessionAdaptor(&session_, *this)),
      locked_(locked) {
  registered_ = bus_.isConnected() &&
                bus_.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager_,
                                    QDBusConnection::ExportAdaptors) &&
                bus_.registerObject(QString::fromLatin1(kSessionPath), &session_, QDBusConnection::ExportAdaptors) &&
                bus_.registerService(QStringLiteral("org.freedesktop.login1"));
}

FakeLogind::~FakeLogind() {
  bus_.unregisterService(QStringLiteral("org.freedesktop.login1"));
  QDBusConnection::disconnectFromBus(connectionName_);
}

void FakeLogind::prepareForSleep(bool start) { emit managerAdaptor_->PrepareForSleep(start); }

void FakeLogind::setLocked(bool locked) {
  locked_ = locked;
  QDBusMessage changed = QDBusMessage::createSignal(QString::fromLatin1(kSessionPath),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("PropertiesChanged"));
  QVariantMap properties;
  properties.insert(QStringLiteral("LockedHint"), locked);
  changed << QStringLiteral("org.freedesktop.login1.Session") << properties << QStringList();
  bus_.send(changed);
  if (locked)
    emit sessionAdaptor_->Lock();
  else
    emit sessionAdaptor_->Unlock();
}

bool FakeScreenSaverAdaptor::GetActive() { return saver_.active(); }

FakeScreenSaver::FakeScreenSaver(const QString& busAddress)
    : connectionName_(uniqueConnectionName("screensaver")),
      bus_(QDBusConnection::connectToBus(busAddress, connectionName_)),
      adaptor_(new FakeScreenSaverAdaptor(&object_, *this)) {
  registered_ = bus_.isConnected() &&
                bus_.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &object_,
                                    QDBusConnection::ExportAdaptors) &&
                bus_.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
}

FakeScreenSaver::~FakeScreenSaver() {
  bus_.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
  QDBusConnection::disconnectFromBus(connectionName_);
}

void FakeScreenSaver::setActive(bool active) {
  active_ = active;
  emit adaptor_->ActiveChanged(active);
}

}  // namespace kestro::testing
