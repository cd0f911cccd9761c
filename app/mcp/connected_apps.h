#pragma once
// The connected-app services of the application, built once by the application delegate: the
// integration-session provisioner (also the account side's sign-out and sign-in provisioner),
// the registry's session healer and the toolkit cache's sources, over one HTTP client.
//
//   ConnectedApps apps({...});
//   apps.install();   // heal policy on the registry, sources on ComposioCatalogCache::shared()
//   MCPLaunch::startServers(registry, store, timeout, folder, &apps.provisioner(), &apps.healer());

#include <functional>
#include <memory>
#include <string>

#include "core/mcp/composio_provisioner.h"
#include "core/mcp/composio_session_error.h"

namespace kestro {

class Clock;
class ComposioSessionHealer;
class ComposioSessionProvisioner;
class HttpClient;
class MCPConfigStore;
class MCPRegistry;
class MCPSecretStore;
class ManagedSessionAccess;
class UserDefaults;
class UserDefaultsProvisioningEnvironment;

class ConnectedApps {
 public:
  struct Services {
    UserDefaults& defaults;
    std::function<std::string()> accountBaseURL;  // the settings' account service address
    ManagedSessionAccess& session;
    MCPRegistry& registry;
    MCPConfigStore& store;
    MCPSecretStore& secrets;
    const Clock& clock;
    std::string resourcesFolder;
    ComposioBuildValues build;
  };

  explicit ConnectedApps(Services services);
  ~ConnectedApps();
  ConnectedApps(const ConnectedApps&) = delete;
  ConnectedApps& operator=(const ConnectedApps&) = delete;

  void install();
  ComposioSessionProvisioner& provisioner() { return *provisioner_; }
  ComposioSessionHealer& healer() { return *healer_; }
  // The provisioning environment over the preferences (what the session's suggestions read).
  ComposioProvisioner::Environment& environment();

 private:
  Services services_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<UserDefaultsProvisioningEnvironment> environment_;
  std::unique_ptr<ComposioSessionProvisioner> provisioner_;
  std::unique_ptr<ComposioSessionHealer> healer_;
};

}  // namespace kestro
