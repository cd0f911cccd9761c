#pragma once
// Launch at login: registered once, on the first launch from a good place, while the user has
// never used the switch ("Kestro.launchAtLoginUserChoice"); afterwards only the user's choice
// counts. A failed first registration is retried at the next launch. Main thread.

#include <functional>
#include <optional>
#include <string>

#include "app/system/install_location.h"

namespace kestro {

class UserDefaults;

namespace platform {
class LoginItemService;
}

class LoginItem {
 public:
  static constexpr const char* kUserChoiceKey = "Kestro.launchAtLoginUserChoice";
  static constexpr const char* kAutoEnabledKey = "Kestro.launchAtLoginAutoEnabled";
  using Log = std::function<void(const std::string& line)>;

  // Both must outlive this. The log defaults to standard error.
  LoginItem(platform::LoginItemService& service, UserDefaults& defaults, Log log = {});

  void enableOnFirstRunIfPossible(InstallLocation::Placement placement = InstallLocation::current());
  // Records the choice first, then changes the registration; the failure's sentence, or nothing.
  std::optional<std::string> setEnabled(bool on);
  // The application menu's entry (with its talk, type and Settings actions) for the program that
  // runs now, whether or not it starts at login; a failure is logged.
  void installLauncher();

  platform::LoginItemService& service() { return service_; }

 private:
  platform::LoginItemService& service_;
  UserDefaults& defaults_;
  Log log_;
};

}  // namespace kestro
