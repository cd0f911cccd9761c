/*
 * Runs the launch as one coroutine that awaits each step before the next, so healing begins only
 * after every start has ended, well or not.
 */
#include "app/mcp/mcp_launch.h"

#include <QCoroFuture>
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdlib>

#include "app/mcp/composio_session_healer.h"
#include "app/mcp/composio_session_provisioner.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_registry.h"
#include "core/shell/resources_folder.h"

namespace kestro::MCPLaunch {

// The qualifier is needed: without it the name would find this function and call itself without
// end.
std::string resourcesFolder() { return kestro::resourcesFolder().string(); }

QCoro::Task<> startServers(MCPRegistry& registry, MCPConfigStore& store, double toolTimeoutSeconds,
                           std::string appResourcePath, ComposioSessionProvisioner* provisioner,
                           ComposioSessionHealer* healer) {
  // The registry keeps the limit between 5 and 120 seconds, so 300 becomes 120.
  registry.setToolTimeout(toolTimeoutSeconds);
  MCPConfigStore* file = &store;
  // The worker thread holds only a pointer, so the store must outlive the load.
  auto loading = QtConcurrent::run([file] { return file->loadConfig(); });
  MCPServerConfig config = co_await loading;
  if (provisioner != nullptr) config = co_await provisioner->prepareForBootstrap(std::move(config));
  const MCPServerConfig resolved = config.resolved(appResourcePath, QDir::homePath().toStdString());
  std::vector<std::string> noExtraRoots;
  co_await registry.bootstrap(resolved, noExtraRoots, false);
  if (healer != nullptr) co_await healer->healExpiredComposioSessions();
}

}  // namespace kestro::MCPLaunch
