#pragma once
// Opening Kestro when the user logs in. Linux: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/com.kestro.app.desktop, naming the running program. Beside it, the
// entry of the desktop's application menu ($XDG_DATA_HOME/applications/com.kestro.app.desktop),
// whose actions talk and type to Kestro and open its Settings: each starts the program, which
// hands the request to the Kestro that runs (platform/session_instance.h).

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
  // Writes the application menu's entry for the running program (kept as it is when it already
  // says that); the failure's sentence, or nothing.
  virtual std::optional<std::string> installLauncher() = 0;
};

// The autostart entry at `entry` starting `executable`, with the application menu's at
// `launcher` (none: no menu entry), its icon `icon` when that file exists.
std::unique_ptr<LoginItemService> makeAutostartLoginItem(std::filesystem::path entry, std::filesystem::path executable,
                                                         std::filesystem::path launcher = {},
                                                         std::filesystem::path icon = {});
// The desktop's: the entry in this user's autostart folder, for /proc/self/exe.
std::unique_ptr<LoginItemService> makeSystemLoginItem();
// The entries' texts for `executable`.
std::string autostartEntryText(const std::filesystem::path& executable);
std::string launcherEntryText(const std::filesystem::path& executable, const std::filesystem::path& icon);

}  // namespace kestro::platform
