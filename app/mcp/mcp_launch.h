#pragma once
// Starting the user's MCP servers when Kestro launches: the tool time limit from the settings, the
// configuration read off the main thread (the seed on a first launch), its placeholders resolved
// with the installed resources folder and the home folder, then every enabled server started.

#include <QCoro/QCoroTask>

#include <string>

namespace kestro {

class MCPConfigStore;
class MCPRegistry;

namespace MCPLaunch {

// $KESTRO_RESOURCES_DIR when set, else the resources folder Kestro was built with.
std::string resourcesFolder();

QCoro::Task<> startServers(MCPRegistry& registry, MCPConfigStore& store, double toolTimeoutSeconds,
                           std::string appResourcePath);

}  // namespace MCPLaunch
}  // namespace kestro
