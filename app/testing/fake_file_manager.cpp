#include "app/testing/fake_file_manager.h"

#include <QDBusMessage>

namespace kestro::testing {

FakeFileManager::FakeFileManager()
    : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager"))) {
  connection_.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this, QDBusConnection::ExportAllSlots);
  connection_.registerService(QStringLiteral("org.freedesktop.FileManager1"));
}

FakeFileManager::~FakeFileManager() {
  connection_.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
  connection_.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
  // One round trip, so the bus has let go of the name before the next owner asks for it.
  connection_.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                  QStringLiteral("/org/freedesktop/DBus"),
                                                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
  QDBusConnection::disconnectFromBus(connection_.name());
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString&) {
  std::function<void()> action;
  {
    QMutexLocker lock(&mutex_);
    action = onShowItems_;
  }
  if (action) action();
  QMutexLocker lock(&mutex_);
  shown_.push_back(uris);
}

void FakeFileManager::setOnShowItems(std::function<void()> action) {
  QMutexLocker lock(&mutex_);
  onShowItems_ = std::move(action);
}

std::vector<QStringList> FakeFileManager::shown() const {
  QMutexLocker lock(&mutex_);
  return shown_;
}

}  // namespace kestro::testing
