#pragma once
// A notifier that records what it was asked to show and answers as scripted (synchronously).

#include <vector>

#include "platform/notifier.h"

namespace kestro::platform {

class SimNotifier final : public Notifier {
 public:
  void requestAuthorization(AuthorizationAnswer answer) override {
    ++authorizationRequests;
    if (holdAuthorization) {
      pendingAuthorization = std::move(answer);
      return;
    }
    answer(grant, authorizationError);
  }
  void add(UserNotification notification, DeliveryAnswer answer) override {
    shown.push_back(std::move(notification));
    answer(deliveryError);
  }

  bool grant = true;
  std::optional<std::string> authorizationError;
  std::optional<std::string> deliveryError;
  // Keeps the permission question open until the test answers pendingAuthorization.
  bool holdAuthorization = false;
  AuthorizationAnswer pendingAuthorization;
  int authorizationRequests = 0;
  std::vector<UserNotification> shown;
};

}  // namespace kestro::platform
