/*
 * Free functions that keep no state of their own: each works from its arguments, the file system
 * or the running application, so they can be called in any order. Only the server start suspends;
 * the rest return directly.
 */
#include "app/shell/delegate_utilities.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFontDatabase>
#include <QString>

#include <algorithm>

#include "app/mcp/mcp_launch.h"
#include "core/text/text.h"

namespace kestro::DelegateUtilities {

bool registerBundledFontsIfNeeded(const std::string& resourcesFolder) {
  // The desktop's Inter package (fonts-inter-variable) is already known to every program; only a
  // font shipped beside Kestro needs registering.
  const QString path = QString::fromStdString(resourcesFolder) + QStringLiteral("/InterVariable.ttf");
  // The existence test short-circuits, so Qt is not asked to load a missing file; Qt returns -1 on
  // failure and 0 is a valid font id.
  return QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0;
}

double clampedToolTimeout(double seconds) { return std::clamp(seconds, 5.0, 120.0); }

// The registry and store are held by reference across suspension, so they must outlive the task;
// the folder is taken by value.
QCoro::Task<> bootstrapMCP(MCPRegistry& registry, MCPConfigStore& store, double toolTimeoutSeconds,
                           std::string resourcesFolder, ComposioSessionProvisioner* provisioner,
                           ComposioSessionHealer* healer) {
  co_await MCPLaunch::startServers(registry, store, clampedToolTimeout(toolTimeoutSeconds), std::move(resourcesFolder),
                                   provisioner, healer);
}

std::string finishAnnouncement(const FinishedTask& task) {
  std::string out = "Background task \u201c" + task.title + "\u201d just finished.";
  // Trimmed first, so a result of only whitespace adds no "Result:" label.
  const std::string result = text::trimmed(task.result);
  if (!result.empty()) out += " Result: " + text::prefix(result, 600);
  if (task.artifactURL) {
    out += " It produced something openable at " + *task.artifactURL +
           " \u2014 offer to pull it up, and if the user says yes, get EXACTLY that link opened (pass it on verbatim; "
           "never retype or shorten it).";
  }
  out += " Briefly tell the user it's done and what it made.";
  return out;
}

std::string shortcutProgram() {
  const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  const QString found = QStandardPaths::findExecutable(QStringLiteral("kestro"));
  // Canonical paths resolve symlinks, so a PATH link to this binary matches, while a different
  // "kestro" found first does not.
  if (!found.isEmpty() && QFileInfo(found).canonicalFilePath() == self) return "kestro";
  return self.isEmpty() ? std::string("kestro") : self.toStdString();
}

}  // namespace kestro::DelegateUtilities
