#pragma once
// Opening Kestro when the user logs in. Linux: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/com.kestro.app.desktop, naming the running program.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kestro::platform {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

class LoginItemService {
 public:
  virtual ~LoginItemService() = default;
  virtual LoginItemStatus status() const = 0;
  // Each answers the failure's sentence, or nothing.
  virtual std::optional<std::string> registerItem() = 0;
  virtual std::optional<std::string> unregisterItem() = 0;
};

// The autostart entry at `entry` starting `executable`.
std::unique_ptr<LoginItemService> makeAutostartLoginItem(std::filesystem::path entry, std::filesystem::path executable);
// The desktop's: the entry in this user's autostart folder, for /proc/self/exe.
std::unique_ptr<LoginItemService> makeSystemLoginItem();
// The entry's text for `executable`.
std::string autostartEntryText(const std::filesystem::path& executable);

}  // namespace kestro::platform
