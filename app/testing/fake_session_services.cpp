#include "app/testing/fake_session_services.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace kestro::testing {

namespace {

QString uniqueConnectionName(const char* what) {
  // connectToBus hands back the existing connection when a name is reused, so a counter keeps them
  // apart: the first may be "kestro-fake-logind-1", the next service gets 2.
  static std::atomic<int> next{0};
  return QStringLiteral("kestro-fake-%1-%2").arg(QLatin1String(what)).arg(++next);
}

const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

QDBusObjectPath FakeLoginManagerAdaptor::GetSessionByPID(uint) {
  // The process id is ignored and every caller gets the same session. The counter is atomic
  // because it rises on the service thread while a test reads it.
  ++logind_.lookups_;
  return QDBusObjectPath(QString::fromLatin1(FakeLogind::kSessionPath));
}

bool FakeLoginSessionAdaptor::lockedHint() const { return logind_.locked(); }

FakeLogind::FakeLogind(const QString& busAddress, bool locked)
    : connectionName_(uniqueConnectionName("logind")),
      bus_(QDBusConnection::connectToBus(busAddress, connectionName_)),
      locked_(locked) {
  // The adaptor becomes a child of the object, which owns it and takes it along in moveToThread;
  // ExportAdaptors publishes such children.
  new FakeLoginManagerAdaptor(&manager_, *this);
  new FakeLoginSessionAdaptor(&session_, *this);
  thread_.start();
  manager_.moveToThread(&thread_);
  session_.moveToThread(&thread_);
  // The chain stops at the first failure and leaves isRegistered() false. The name comes last, so
  // a client that sees it appear finds the objects already in place.
  registered_ = bus_.isConnected() && bus_.registerObject(kManagerPath, &manager_, QDBusConnection::ExportAdaptors) &&
                bus_.registerObject(QString::fromLatin1(kSessionPath), &session_, QDBusConnection::ExportAdaptors) &&
                bus_.registerService(kLoginService);
}

FakeLogind::~FakeLogind() {
  bus_.unregisterService(kLoginService);
  bus_.unregisterObject(kManagerPath);
  bus_.unregisterObject(QString::fromLatin1(kSessionPath));
  // The connection is closed while the service thread still runs; quit() and wait() then end it,
  // because destroying a running QThread aborts the program.
  QDBusConnection::disconnectFromBus(connectionName_);
  thread_.quit();
  thread_.wait();
}

void FakeLogind::signal(const QString& path, const QString& interface, const QString& name, const QVariantList& arguments) {
  QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
  message.setArguments(arguments);
  bus_.send(message);
}

void FakeLogind::prepareForSleep(bool start) {
  signal(kManagerPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), {start});
}

void FakeLogind::setLocked(bool locked) {
  // Stored before the signals go out, so a listener that reacts by reading LockedHint gets the new
  // value.
  locked_ = locked;
  const QString session = QString::fromLatin1(kSessionPath);
  QVariantMap properties;
  properties.insert(QStringLiteral("LockedHint"), locked);
  // The new value travels in the signal, so the list of invalidated properties is empty. Both
  // signals are sent even if the state did not change.
  signal(session, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
         {QStringLiteral("org.freedesktop.login1.Session"), properties, QStringList()});
  signal(session, QStringLiteral("org.freedesktop.login1.Session"), locked ? QStringLiteral("Lock") : QStringLiteral("Unlock"),
         {});
}

bool FakeScreenSaverAdaptor::GetActive() { return saver_.active(); }

FakeScreenSaver::FakeScreenSaver(const QString& busAddress)
    : connectionName_(uniqueConnectionName("screensaver")), bus_(QDBusConnection::connectToBus(busAddress, connectionName_)) {
  new FakeScreenSaverAdaptor(&object_, *this);
  thread_.start();
  object_.moveToThread(&thread_);
  registered_ = bus_.isConnected() && bus_.registerObject(kScreenSaverPath, &object_, QDBusConnection::ExportAdaptors) &&
                bus_.registerService(kScreenSaverService);
}

FakeScreenSaver::~FakeScreenSaver() {
  bus_.unregisterService(kScreenSaverService);
  bus_.unregisterObject(kScreenSaverPath);
  QDBusConnection::disconnectFromBus(connectionName_);
  thread_.quit();
  thread_.wait();
}

void FakeScreenSaver::setActive(bool active) {
  // Updated before ActiveChanged is sent, so a GetActive call made in response agrees with the
  // signal.
  active_ = active;
  QDBusMessage message = QDBusMessage::createSignal(kScreenSaverPath, kScreenSaverService, QStringLiteral("ActiveChanged"));
  message << active;
  bus_.send(message);
}

QStringList FakeNotificationsAdaptor::GetCapabilities() {
  // Runs on the service thread while a test may be calling setCapabilities, hence the lock.
  QMutexLocker lock(&server_.mutex_);
  return server_.capabilities_;
}

// QtDBus sends the return value as the first output and the non-const references as the following
// ones: name, vendor, version, specification version.
QString FakeNotificationsAdaptor::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
  vendor = QStringLiteral("kestro-test");
  version = QStringLiteral("1");
  specVersion = QStringLiteral("1.2");
  return QStringLiteral("test-notifications");
}

uint FakeNotificationsAdaptor::Notify(const QString& app, uint replaces, const QString&, const QString& summary,
                                      const QString& body, const QStringList&, const QVariantMap& hints, int) {
  QMutexLocker lock(&server_.mutex_);
  server_.shown_.push_back({app, summary, body, replaces, hints});
  // The id is the list's size after the push, so the first is 1 and none is 0. `replaces` is only
  // recorded: a replacement is appended as a new entry, and numbering starts again at 1 after
  // clear().
  return static_cast<uint>(server_.shown_.size());
}

FakeNotificationServer::FakeNotificationServer(const QString& busAddress, QStringList capabilities)
    : connectionName_(uniqueConnectionName("notifications")),
      bus_(QDBusConnection::connectToBus(busAddress, connectionName_)),
      capabilities_(std::move(capabilities)) {
  // capabilities_ is already filled by the initialiser list, so the first call to arrive finds it
  // ready.
  new FakeNotificationsAdaptor(&object_, *this);
  thread_.start();
  object_.moveToThread(&thread_);
  registered_ = bus_.isConnected() &&
                bus_.registerObject(kNotificationsPath, &object_, QDBusConnection::ExportAdaptors) &&
                bus_.registerService(kNotificationsService);
}

FakeNotificationServer::~FakeNotificationServer() {
  bus_.unregisterService(kNotificationsService);
  bus_.unregisterObject(kNotificationsPath);
  QDBusConnection::disconnectFromBus(connectionName_);
  thread_.quit();
  thread_.wait();
}

void FakeNotificationServer::setCapabilities(QStringList capabilities) {
  QMutexLocker lock(&mutex_);
  capabilities_ = std::move(capabilities);
}

std::vector<FakeNotificationServer::Shown> FakeNotificationServer::shown() const {
  QMutexLocker lock(&mutex_);
  // Returns a copy made under the lock, so the caller can walk it while Notify adds more.
  return shown_;
}

void FakeNotificationServer::clear() {
  QMutexLocker lock(&mutex_);
  shown_.clear();
}

}  // namespace kestro::testing
