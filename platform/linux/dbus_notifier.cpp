/*
 * Sends notifications as asynchronous D-Bus calls and passes each outcome to the caller's answer
 * function. The first add asks the service for its capabilities and parks its notification; once
 * the reply is in, the parked ones go out through notify, and later ones go there directly. The
 * watchers are children of the notifier, so destroying it drops answers still outstanding.
 */
#include "platform/linux/dbus_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace kestro::platform {

namespace {

// Falls back to the D-Bus error name, so that a failure without a message still gives some text.
std::string errorText(const QDBusError& error) {
  return error.message().isEmpty() ? error.name().toStdString() : error.message().toStdString();
}

}  // namespace

DBusNotifier::DBusNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

// Works in one pass over the original characters, so the ampersand of an inserted entity isn't
// escaped again. Text that already holds entities is escaped once more and shows up literally.
QString DBusNotifier::escapeMarkup(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c == u'&') out += QStringLiteral("&amp;");
    else if (c == u'<') out += QStringLiteral("&lt;");
    else if (c == u'>') out += QStringLiteral("&gt;");
    else out += c;
  }
  return out;
}

// GetServerInformation serves only as a probe: a reply without an error grants permission, and its
// contents aren't read.
void DBusNotifier::requestAuthorization(AuthorizationAnswer answer) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetServerInformation"));
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [answer = std::move(answer)](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    if (w->isError()) {
      answer(false, "the notification service didn't answer: " + errorText(w->error()));
      return;
    }
    answer(true, std::nullopt);
  });
}

void DBusNotifier::add(UserNotification notification, DeliveryAnswer answer) {
  if (bodyMarkup_) {
    notify(notification, *bodyMarkup_, std::move(answer));
    return;
  }
  waiting_.emplace_back(std::move(notification), std::move(answer));
  // One query serves everyone waiting: three quick adds make one GetCapabilities call, then three
  // Notify calls in the order they were added.
  if (capabilitiesPending_) return;
  capabilitiesPending_ = true;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<QStringList> reply = *w;
    // Without an answer, escaping is the safe reading: an unescaped "<" could hide the text.
    bodyMarkup_ = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
    capabilitiesPending_ = false;
    // The state is settled and the list emptied before anything is sent, so from here on an add
    // goes straight to notify.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& [n, a] : waiting) notify(n, *bodyMarkup_, std::move(a));
  });
}

void DBusNotifier::notify(const UserNotification& notification, bool markup, DeliveryAnswer answer) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QString body = QString::fromStdString(notification.body);
  if (markup) body = escapeMarkup(body);
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.kestro.app"));
  if (notification.defaultSound) hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
  // The order and the exact integer types form the signature that Notify expects. The 0 replaces
  // no earlier notification, and -1 leaves the expiry time to the service.
  call << QStringLiteral("Kestro") << quint32(0) << QString() << QString::fromStdString(notification.title) << body
       << QStringList() << hints << qint32(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [answer = std::move(answer)](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    if (w->isError()) {
      answer(errorText(w->error()));
      return;
    }
    // Success means that the service accepted the call; the notification id it returns isn't kept.
    answer(std::nullopt);
  });
}

std::unique_ptr<Notifier> makeSystemNotifier() { return std::make_unique<DBusNotifier>(QDBusConnection::sessionBus()); }

}  // namespace kestro::platform
