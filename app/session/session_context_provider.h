#pragma once
// Two small facts about the desktop for the session's prompts: the names of the installed
// Shortcuts (listed by the Shortcuts command-line tool) and the frontmost application's name.
// The session caches the list; a listing that cannot be made gives no names and says so.

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

namespace platform {
class Workspace;
}

struct ShortcutsList {
  std::vector<std::string> names;
  // The tool ran and answered; false when it is missing, failed, printed no UTF-8 or hung.
  bool listed = false;
  std::optional<std::string> error;  // why nothing was listed
  friend bool operator==(const ShortcutsList&, const ShortcutsList&) = default;
};

namespace SessionContextProvider {

// The Shortcuts tool does not exist on Linux.
inline constexpr std::string_view shortcutsUnavailable = "Shortcuts isn't available on Linux.";
// A listing that has not ended by then is stopped and counts as not listed.
inline constexpr std::chrono::milliseconds shortcutsListingLimit{10'000};

struct ShortcutsCommand {
  std::optional<QString> program;  // absent: no Shortcuts tool on this system
  std::chrono::milliseconds limit = shortcutsListingLimit;
};

// Runs the tool with the single argument "list" (both pipes drained, the whole process group
// stopped at the limit) and reads one name per line. Never fails: a missing tool, a non-zero
// exit, output that is not UTF-8 or a hang give an empty list that is not listed.
QCoro::Task<ShortcutsList> loadShortcutsList(ShortcutsCommand command);

// The command of this system: none on Linux.
ShortcutsCommand systemShortcutsCommand();

// The frontmost application's name, or none (none when there is no workspace).
std::optional<std::string> currentFrontmostApp(platform::Workspace* workspace);

}  // namespace SessionContextProvider
}  // namespace kestro
