#pragma once
// A login item whose status the test sets; registrations are counted and may fail.

#include "platform/login_item.h"

namespace kestro::platform {

class SimLoginItem final : public LoginItemService {
 public:
  LoginItemStatus status() const override { return status_; }
  std::optional<std::string> registerItem() override {
    ++registrations;
    if (failure) return failure;
    status_ = registerAnswer;
    return std::nullopt;
  }
  std::optional<std::string> unregisterItem() override {
    ++unregistrations;
    if (failure) return failure;
    status_ = LoginItemStatus::notRegistered;
    return std::nullopt;
  }

  std::optional<std::string> installLauncher() override {
    ++launcherInstalls;
    return failure;
  }

  void setStatus(LoginItemStatus s) { status_ = s; }
  std::optional<std::string> failure;
  // What the status becomes after a successful registration.
  LoginItemStatus registerAnswer = LoginItemStatus::enabled;
  int registrations = 0;
  int unregistrations = 0;
  int launcherInstalls = 0;

 private:
  LoginItemStatus status_ = LoginItemStatus::notRegistered;
};

}  // namespace kestro::platform
