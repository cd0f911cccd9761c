/*
 * Finds the session bus without starting one, sends calls with a time limit, and sorts the
 * replies. A failed call comes back as an error message rather than an exception, so callers pass
 * the reply to busErrorKind() and, for wording, busErrorText().
 */
#include "platform/linux/session_bus.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusPendingCall>
#include <QFileInfo>

namespace kestro::platform {

std::optional<QDBusConnection> sessionBusIfPresent() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // An address set to the empty string counts as absent. With XDG_RUNTIME_DIR=/run/user/1000 the
  // socket looked for is /run/user/1000/bus.
  const bool present = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
                       (!runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists());
  if (!present) return std::nullopt;
  // Reached only after the check above, because this call itself tries to connect.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  return bus;
}

// The parameters are taken by value so that they live in the coroutine's frame while it is
// suspended.
QCoro::Task<QDBusMessage> callWithin(QDBusConnection bus, QDBusMessage call, std::chrono::milliseconds limit) {
  // Named: the awaiter keeps a reference to the pending call.
  const QDBusPendingCall pending = bus.asyncCall(call, static_cast<int>(limit.count()));
  QDBusMessage reply = co_await pending;
  co_return reply;
}

BusErrorKind busErrorKind(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ErrorMessage) return BusErrorKind::none;
  const QString name = reply.errorName();
  if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
      name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
      name == QLatin1String("org.freedesktop.DBus.Error.TimedOut"))
    return BusErrorKind::timedOut;
  // A service file that names a program which will not start counts as no service at all.
  if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
      name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
      name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
    return BusErrorKind::noService;
  // For example org.freedesktop.DBus.Error.AccessDenied: the service may exist but turned the call
  // down.
  return BusErrorKind::other;
}

std::string busErrorText(const QDBusMessage& reply) {
  // Trimmed first, so a message of blanks alone also falls back to the error's name.
  const QString text = reply.errorMessage().trimmed();
  return (text.isEmpty() ? reply.errorName() : text).toStdString();
}

}  // namespace kestro::platform
