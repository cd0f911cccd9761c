/*
 * Keeps the login registration in step with two stored flags: once the user has chosen, or an
 * automatic registration has succeeded, the first-run path does nothing more.
 */
#include "app/system/login_item.h"

#include <iostream>

#include "app/base/user_defaults.h"
#include "platform/login_item.h"

namespace kestro {

LoginItem::LoginItem(platform::LoginItemService& service, UserDefaults& defaults, Log log)
    : service_(service), defaults_(defaults), log_(std::move(log)) {
  if (!log_) log_ = [](const std::string& line) { std::cerr << line << std::endl; };
}

void LoginItem::enableOnFirstRunIfPossible(InstallLocation::Placement placement) {
  // Presence counts, not the value: a stored false blocks the automatic registration just as a
  // stored true does.
  if (defaults_.contains(kUserChoiceKey)) return;
  if (defaults_.boolValue(kAutoEnabledKey).value_or(false)) return;
  if (!InstallLocation::isGood(placement)) return;
  if (service_.status() != platform::LoginItemStatus::notRegistered) return;
  if (auto failure = service_.registerItem()) {
    log_("[Kestro] could not register login item: " + *failure);
    return;
  }
  defaults_.setBool(kAutoEnabledKey, true);
}

void LoginItem::installLauncher() {
  if (auto failure = service_.installLauncher()) log_("[Kestro] could not write the application menu's entry: " + *failure);
}

std::optional<std::string> LoginItem::setEnabled(bool on) {
  defaults_.setBool(kUserChoiceKey, on);
  if (on) return service_.registerItem();
  // There is nothing to undo, so the service isn't asked; any other status, such as
  // requiresApproval, still goes on to unregister.
  if (service_.status() == platform::LoginItemStatus::notRegistered) return std::nullopt;
  return service_.unregisterItem();
}

}  // namespace kestro
