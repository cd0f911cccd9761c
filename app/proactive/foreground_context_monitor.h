#pragma once
// Shortly after the user brings another application to the front (1.5 s after the last of a
// burst of switches), offers one chip: a catalog app or server that fits the application or the
// site in its browser tab and is not connected yet (at most once an hour per trigger), or else a
// project from long-term memory that the window's title, the site or the application names (at
// most once in 8 hours per project). It never acts; the session shows, times out and dismisses
// the chips. Kestro's own windows never trigger it. Main thread; the memory lookup runs on a
// worker thread with a connection of its own.

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/base/scheduler.h"
#include "app/proactive/proactive_context.h"
#include "core/mcp/mcp_catalog.h"
#include "platform/workspace.h"

namespace kestro {

class SessionModel;

class ForegroundContextMonitor final : public QObject {
  Q_OBJECT
 public:
  static constexpr double debounceSeconds = 1.5;
  static constexpr double integrationCooldownSeconds = 3600;
  static constexpr double workContextCooldownSeconds = 28'800;

  // What the monitor reads of the desktop and the connected apps.
  struct Lookups {
    // The supported browser that is the frontmost application (BrowserBridge::frontmostBrowserLabel).
    std::function<std::optional<std::string>()> frontmostBrowser;
    // The host of the frontmost browser's tab, whatever its scheme (BrowserBridge::currentTabURLAnyScheme).
    std::function<QCoro::Task<std::optional<std::string>>()> currentTabHost;
    // The focused window's title (AXController::focusedWindowTitle).
    std::function<std::optional<std::string>()> focusedWindowTitle;
    // The ids of the connected MCP servers (MCPRegistry::statusForUI).
    std::function<std::vector<std::string>()> connectedServerIDs;
    // The built-in catalog (MCPBuiltinCatalog::builtIn).
    std::function<MCPCatalog()> catalog;
  };

  // `ownPid`: Kestro's process; its windows are never looked at.
  ForegroundContextMonitor(SessionModel* session, ProactiveContext context, platform::Workspace& workspace,
                           Lookups lookups, std::int64_t ownPid, QObject* parent = nullptr);
  ~ForegroundContextMonitor() override;

  // Follows the workspace's application switches from now on.
  void start();

  // "The browser may be asked for its tab without asking the user": on Linux, the browser's
  // DevTools port is set (there is no permission prompt to avoid).
  static bool automationAuthorized(const AppSettings& settings);
  static std::string workContextKey(const std::string& entityID) { return "proactive:context:" + entityID; }
  static std::string workContextMessage(const std::string& projectName);

 signals:
  // One evaluation after a switch has ended, whatever it offered.
  void evaluated();

 private:
  void scheduleEvaluation();
  static QCoro::Task<> evaluate(QPointer<ForegroundContextMonitor> self);
  static QCoro::Task<> offer(QPointer<ForegroundContextMonitor> self);
  static QCoro::Task<> evaluateWorkContext(QPointer<ForegroundContextMonitor> self, std::optional<std::string> domain,
                                           std::optional<std::string> appName);
  bool recentlyShown(const std::string& key, double withinSeconds) const;

  QPointer<SessionModel> session_;
  ProactiveContext context_;
  platform::Workspace& workspace_;
  Lookups lookups_;
  std::int64_t ownPid_;
  ScheduledWork pending_;
  std::map<std::string, WallTime> lastShownByKey_;
};

}  // namespace kestro
