#pragma once
// Shared by the connected-app tests of this folder: a signed-out account over the fake account
// service, the fake integration service over TLS, the configuration file in a temporary home and
// the provisioner over all of them.

#include <nlohmann/json.hpp>

#include "app/account/account_test_support.h"
#include "app/mcp/composio_session_client.h"
#include "app/mcp/composio_session_provisioner.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_secret_store.h"
#include "app/testing/fake_integration_service.h"
#include "core/fs/atomic_file.h"

namespace kestro::testing {

struct ComposioRig {
  ComposioRig() {
    account.service.setComposioSessionMinter([this] { return integration.mintSessionURL(); });
  }

  // A live account session, as a sign-in leaves it.
  void signIn() { account.storeSlot(account.issued("u1", 3600)); }
  MCPServerConfig onDisk() { return store.loadConfig(); }
  nlohmann::json fileJSON() {
    return nlohmann::json::parse(fs::readFile(store.path()).value_or("null"), nullptr, false);
  }

  AccountRig account;
  FakeIntegrationService integration;
  HttpClient https{{.extraCaCertificates = FakeHttpServer::testCaCertificates()}};
  CountingSecretStore keyring;
  MCPSecretStore secrets{keyring};
  MCPConfigStore store{account.home.path() / "mcp-servers.json", [] { return std::string("kestro-device"); }};
  std::vector<std::string> lines;
  UserDefaultsProvisioningEnvironment environment{account.defaults, "127.0.0.1",
                                                  [this](const std::string& line) { lines.push_back(line); }};
  ComposioSessionProvisioner provisioner{{.store = store,
                                          .secrets = secrets,
                                          .client = ComposioSessionClient(https, integration.baseURL()),
                                          .account = account.context(),
                                          .environment = environment}};
};

}  // namespace kestro::testing
