#include "platform/linux/freedesktop_file_manager.h"

#include "platform/linux/session_bus.h"

#include <QDBusMessage>
#include <QUrl>

namespace kestro::platform {

QCoro::Task<FileManagerAnswer> FreedesktopFileManager::showItem(std::string path) {
  if (!bus_) co_return FileManagerAnswer{FileManagerAnswer::Status::noFileManager, {}};
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // The item as a file address (every byte that needs it percent-encoded) and no startup id.
  call << QStringList{QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded)} << QString();
  const QDBusMessage reply = co_await callWithin(*bus_, std::move(call), callLimit_);
  switch (busErrorKind(reply)) {
    case BusErrorKind::none: co_return FileManagerAnswer{FileManagerAnswer::Status::shown, {}};
    case BusErrorKind::timedOut: co_return FileManagerAnswer{FileManagerAnswer::Status::timedOut, {}};
    case BusErrorKind::noService: co_return FileManagerAnswer{FileManagerAnswer::Status::noFileManager, {}};
    case BusErrorKind::other: break;
  }
  co_return FileManagerAnswer{FileManagerAnswer::Status::failed, busErrorText(reply)};
}

std::unique_ptr<FileManager> makeFreedesktopFileManager() {
  return std::make_unique<FreedesktopFileManager>(sessionBusIfPresent());
}

}  // namespace kestro::platform
