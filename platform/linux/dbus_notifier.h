#pragma once
// User notifications through the freedesktop notification service on a D-Bus connection (the
// session bus in the program, a private bus in tests). The service asks the user nothing:
// permission counts as granted when it answers. Bodies are escaped ("&", "<", ">") when the
// service reads markup in them (its "body-markup" capability). Main thread.

#include <QDBusConnection>
#include <QObject>

#include <optional>
#include <vector>

#include "platform/notifier.h"

namespace kestro::platform {

class DBusNotifier final : public QObject, public Notifier {
  Q_OBJECT
 public:
  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  static constexpr const char* kInterface = "org.freedesktop.Notifications";

  explicit DBusNotifier(QDBusConnection bus, QObject* parent = nullptr);

  void requestAuthorization(AuthorizationAnswer answer) override;
  void add(UserNotification notification, DeliveryAnswer answer) override;

  // "&", "<" and ">" as entities.
  static QString escapeMarkup(const QString& text);

 private:
  void notify(const UserNotification& notification, bool markup, DeliveryAnswer answer);

  QDBusConnection bus_;
  // The service's capabilities, read once; while the read runs, later notifications wait.
  std::optional<bool> bodyMarkup_;
  bool capabilitiesPending_ = false;
  std::vector<std::pair<UserNotification, DeliveryAnswer>> waiting_;
};

}  // namespace kestro::platform
