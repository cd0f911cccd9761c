#pragma once
// User notifications: a title and a short body shown by the desktop. Linux: the freedesktop
// notification service (org.freedesktop.Notifications) on the session bus; it asks the user
// nothing, so permission counts as granted when the service answers.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestro::platform {

struct UserNotification {
  std::string title;
  std::string body;
  bool defaultSound = true;
};

class Notifier {
 public:
  using AuthorizationAnswer = std::function<void(bool granted, std::optional<std::string> error)>;
  using DeliveryAnswer = std::function<void(std::optional<std::string> error)>;

  virtual ~Notifier() = default;
  // Asks for permission to show alerts with sounds; answers later on the main thread.
  virtual void requestAuthorization(AuthorizationAnswer answer) = 0;
  // Shows one notification now; answers later on the main thread (an error sentence or nothing).
  virtual void add(UserNotification notification, DeliveryAnswer answer) = 0;
};

std::unique_ptr<Notifier> makeSystemNotifier();

}  // namespace kestro::platform
