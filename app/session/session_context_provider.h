#pragma once
// Two small facts about the desktop for the session's prompts: the names of the installed
// Shortcuts (listed by the Shortcuts command-line tool, which Linux does not have) and the
// frontmost application's name. The session caches the list; a listing that cannot be made
// gives no names and says so.

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

namespace platform {
class Shortcuts;
class Workspace;
}  // namespace platform

struct ShortcutsList {
  std::vector<std::string> names;
  // The tool ran and answered; false when it is missing, failed or hung past its limit.
  bool listed = false;
  std::optional<std::string> error;  // why nothing was listed
  friend bool operator==(const ShortcutsList&, const ShortcutsList&) = default;
};

namespace SessionContextProvider {

// Never fails. The listing runs within the tool's list limit (10 s by default): a hung listing
// is stopped with its whole process group instead of piling up one per session start.
QCoro::Task<ShortcutsList> loadShortcutsList(std::shared_ptr<platform::Shortcuts> shortcuts);

// The frontmost application's name, or none (none when there is no workspace).
std::optional<std::string> currentFrontmostApp(platform::Workspace* workspace);

}  // namespace SessionContextProvider
}  // namespace kestro
