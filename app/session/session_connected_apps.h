#pragma once
// The session's view of the user's MCP servers and connected apps in the running application:
// what the suggestions after an answer look up, and which servers the tool gate treats as the
// connected-app service. The application delegate installs these into SessionServices when it
// builds the session; tests install their own.

#include <functional>
#include <string>
#include <unordered_set>

#include "app/session/session_services.h"
#include "core/mcp/composio_provisioner.h"

namespace kestro::SessionConnectedApps {

// Over the shared MCP registry, the built-in catalog, the MCP configuration and its secrets,
// and the shared integration catalog cache.
SuggestionLookups sharedLookups(ComposioProvisioner::Environment& environment);

// The servers whose entries are provisioned by the integration service (the shared registry's).
std::function<std::unordered_set<std::string>()> sharedIntegrationServerIDs();

}  // namespace kestro::SessionConnectedApps
