/*
 * Wires the connected-app objects to one HttpClient and one set of services. The constructor
 * builds them in order of need: the client and the environment, then the provisioner over both,
 * then the healer, which refreshes through the provisioner. `install()` is a separate, later step.
 */
#include "app/mcp/connected_apps.h"

#include "app/account/account_service_endpoint.h"
#include "app/mcp/composio_catalog_cache.h"
#include "app/mcp/composio_session_client.h"
#include "app/mcp/composio_session_healer.h"
#include "app/mcp/composio_session_provisioner.h"
#include "app/net/http_client.h"

namespace kestro {

ConnectedApps::ConnectedApps(Services services)
    : services_(std::move(services)),
      http_(std::make_unique<HttpClient>()),
      environment_(std::make_unique<UserDefaultsProvisioningEnvironment>(services_.defaults,
                                                                        services_.build.markerDomain)) {
  // Keeps hold of `*environment_` and `http_`, which are therefore declared before it and
  // destroyed after it.
  provisioner_ = std::make_unique<ComposioSessionProvisioner>(ComposioSessionProvisioner::Dependencies{
      .store = services_.store,
      .secrets = services_.secrets,
      .client = ComposioSessionClient(*http_, services_.build.apiBaseURL),
      .account = AccountServiceContext{services_.accountBaseURL, &services_.session, http_.get(), {}},
      .environment = *environment_,
      .supportEmail = services_.build.supportEmail,
  });
  healer_ = std::make_unique<ComposioSessionHealer>(
      services_.registry, ComposioSessionHealer::refreshWith(*provisioner_, services_.store), services_.clock,
      services_.resourcesFolder, services_.build.supportEmail);
}

// Defined here, where the members' types are complete: the header forward-declares them, and
// unique_ptr needs the full type to delete.
ConnectedApps::~ConnectedApps() = default;

ComposioProvisioner::Environment& ConnectedApps::environment() { return *environment_; }

void ConnectedApps::install() {
  healer_->install();
  // The shared cache gets sources that use this object's HttpClient, so it must not fetch once
  // this object is gone.
  ComposioCatalogCache::shared().setSources(ComposioCatalogCache::sourcesOf(
      ComposioSessionClient(*http_, services_.build.apiBaseURL),
      AccountServiceContext{services_.accountBaseURL, &services_.session, http_.get(), {}}));
}

}  // namespace kestro
