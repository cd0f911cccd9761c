#pragma once
// Starting the user's MCP servers when Kestro launches: the tool time limit from the settings, the
// configuration read off the main thread (the seed on a first launch), the integration entries
// prepared (seeded, migrated, sessions minted) when a provisioner is given, its placeholders
// resolved with the installed resources folder and the home folder, every enabled server
// started, and finally integration servers refused with "HTTP 401" healed when a healer is given.

#include <QCoro/QCoroTask>

#include <string>

namespace kestro {

class ComposioSessionHealer;
class ComposioSessionProvisioner;
class MCPConfigStore;
class MCPRegistry;

namespace MCPLaunch {

// $KESTRO_RESOURCES_DIR when set, else the resources folder Kestro was built with.
std::string resourcesFolder();

QCoro::Task<> startServers(MCPRegistry& registry, MCPConfigStore& store, double toolTimeoutSeconds,
                           std::string appResourcePath, ComposioSessionProvisioner* provisioner = nullptr,
                           ComposioSessionHealer* healer = nullptr);

}  // namespace MCPLaunch
}  // namespace kestro
