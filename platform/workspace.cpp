/*
 * Reads the running applications afresh from /proc on each call and starts settings programs as
 * detached processes, keeping nothing between calls.
 */
#include "platform/workspace.h"

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <string_view>

namespace kestro::platform {

std::vector<RunningApplication> Workspace::runningApplications() {
  std::vector<RunningApplication> running;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    // Process directories have all-digit names: "1234" passes, "self" and "meminfo" do not, so
    // std::stoll below sees digits alone.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // Processes of other users, and kernel threads, have no readable executable: skipped.
    std::error_code unreadable;
    // Uses an error code separate from ec, so an unreadable link skips one process instead of
    // ending the loop.
    const std::filesystem::path exe = std::filesystem::read_symlink(it->path() / "exe", unreadable);
    if (unreadable || exe.empty()) continue;
    running.push_back({exe.string(), exe.filename().string(), std::stoll(pid)});
  }
  return running;
}

bool Workspace::openSettingsPanel(const SettingsPanel& panel) {
  if (panel.program.empty()) return false;
  QStringList arguments;
  for (const std::string& argument : panel.arguments) arguments << QString::fromStdString(argument);
  return QProcess::startDetached(QString::fromStdString(panel.program), arguments);
}

}  // namespace kestro::platform
