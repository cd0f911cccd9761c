#include "app/mcp/composio_session_provisioner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/mcp/composio_test_support.h"

namespace kestro {
namespace {

using testing::FakeResponse;
using testing::runTask;
using Json = nlohmann::json;
using Result = ComposioSessionProvisioner::ConfigResult;

MCPServerEntry integrationEntry(std::optional<std::string> url = std::nullopt, bool enabled = true,
                                std::vector<std::string> toolkits = {},
                                std::optional<ComposioSessionSource> source = std::nullopt) {
  MCPServerEntry entry = ComposioProvisioner::defaultEntry("kestro-device");
  entry.url = std::move(url);
  entry.enabled = enabled;
  entry.composio->toolkits = std::move(toolkits);
  entry.composio->sessionSource = source;
  return entry;
}

const MCPServerConfig& configOf(const Result& result) {
  if (const auto* error = std::get_if<ComposioSessionError>(&result)) ADD_FAILURE() << error->description();
  static const MCPServerConfig none;
  const auto* config = std::get_if<MCPServerConfig>(&result);
  return config ? *config : none;
}

class ProvisionerSessions : public ::testing::Test {
 protected:
  testing::ComposioRig rig;
};

// The first launch of a signed-in user: the seed entry is minted through the account and saved.
TEST_F(ProvisionerSessions, LaunchMintsTheSeedEntryThroughTheAccount) {
  rig.signIn();
  const MCPServerConfig prepared = runTask(rig.provisioner.prepareForBootstrap(rig.onDisk()));
  const MCPServerEntry& entry = prepared.mcpServers.at("composio");
  EXPECT_EQ(entry.url, rig.integration.mintedURLs().at(0));
  EXPECT_EQ(entry.composio->sessionSource, ComposioSessionSource::managed);
  const Json file = rig.fileJSON();
  EXPECT_EQ(file["mcpServers"]["composio"]["composio"]["sessionSource"], "managed");
  EXPECT_EQ(file["mcpServers"]["composio"]["url"], rig.integration.mintedURLs().at(0));
  EXPECT_NE(std::find(rig.lines.begin(), rig.lines.end(), "Composio: provisioned session for 'composio' (managed)."),
            rig.lines.end());
  // No own key was stored, so none was sent.
  EXPECT_TRUE(rig.integration.requestsTo("/api/v3.1/tool_router/session").empty());
  // The one-time re-mint has run: a second start leaves the minted URL alone.
  const MCPServerConfig again = runTask(rig.provisioner.prepareForBootstrap(rig.onDisk()));
  EXPECT_EQ(again.mcpServers.at("composio").url, rig.integration.mintedURLs().at(0));
  EXPECT_EQ(rig.integration.mintedURLs().size(), 1u);
}

TEST_F(ProvisionerSessions, LaunchMintsEnabledEntriesWithoutASessionOnly) {
  rig.signIn();
  MCPServerConfig config;
  config.mcpServers["blank"] = integrationEntry(std::string("   "));
  config.mcpServers["off"] = integrationEntry(std::nullopt, false);
  ASSERT_EQ(rig.store.writeConfig(config), std::nullopt);
  const MCPServerConfig prepared = runTask(rig.provisioner.prepareForBootstrap(rig.onDisk()));
  EXPECT_FALSE(ComposioProvisioner::isEmptyURL(prepared.mcpServers.at("blank").url));
  EXPECT_TRUE(ComposioProvisioner::isEmptyURL(prepared.mcpServers.at("off").url));
  // refresh mints a disabled entry too.
  const Result refreshed = runTask(rig.provisioner.refresh("off", prepared, true));
  EXPECT_EQ(configOf(refreshed).mcpServers.at("off").url, rig.integration.mintedURLs().back());
  EXPECT_EQ(rig.onDisk().mcpServers.at("off").url, rig.integration.mintedURLs().back());
}

TEST_F(ProvisionerSessions, OwnKeyFirstThenTheAccount) {
  rig.integration.acceptKey("ck_live");
  ASSERT_TRUE(rig.secrets.save("ck_live", "composio"));
  auto minted = runTask(rig.provisioner.mintSessionURL("composio", "kestro-device", {"gmail"}));
  EXPECT_EQ(std::get<MintedSession>(minted).source, ComposioSessionSource::userKey);
  EXPECT_EQ(rig.account.service.requestCount("/api/composio/session"), 0u);

  // Refused (403) while signed in: the account mints it.
  const std::string body = "forbidden: " + std::string(400, 'z');
  rig.integration.refuseKeys(403, body);
  rig.signIn();
  minted = runTask(rig.provisioner.mintSessionURL("composio", "kestro-device", {}));
  EXPECT_EQ(std::get<MintedSession>(minted).source, ComposioSessionSource::managed);
  const std::string ownKeyError = "Composio returned HTTP 403: " + body.substr(0, 300) + "\u2026";
  EXPECT_EQ(rig.lines.back(), "Composio: own key failed for 'composio' (" + ownKeyError + ") \u2014 trying Kestro.");

  // Refused while signed out: the own key's answer, not the account's.
  rig.account.store.clear();
  minted = runTask(rig.provisioner.mintSessionURL("composio", "kestro-device", {}));
  ASSERT_TRUE(std::holds_alternative<ComposioSessionError>(minted));
  EXPECT_EQ(std::get<ComposioSessionError>(minted).description(), ownKeyError);

  // A refusal that quotes the key back names it masked, in the sentence and on the line.
  rig.integration.refuseKeys(401, "invalid key ck_live for this project");
  rig.signIn();
  runTask(rig.provisioner.mintSessionURL("composio", "kestro-device", {}));
  EXPECT_EQ(rig.lines.back(),
            "Composio: own key failed for 'composio' (Composio returned HTTP 401: invalid key [redacted] for this "
            "project) \u2014 trying Kestro.");
  rig.account.store.clear();

  // No key and signed out: the account's reason.
  rig.secrets.deleteToken("composio");
  minted = runTask(rig.provisioner.mintSessionURL("composio", "kestro-device", {}));
  EXPECT_EQ(std::get<ComposioSessionError>(minted),
            ComposioSessionError::managedUnavailable(ManagedComposioFailure::notSignedIn));
}

TEST_F(ProvisionerSessions, RefreshAllWritesWhatSucceededBeforeTheFirstFailure) {
  rig.integration.acceptKey("ck_b");
  ASSERT_TRUE(rig.secrets.save("ck_b", "b"));
  MCPServerConfig config;
  config.mcpServers["a"] = integrationEntry(std::string("https://old/a"));  // no key, signed out: fails
  config.mcpServers["b"] = integrationEntry(std::string("https://old/b"), false);
  config.mcpServers["plain"] = MCPServerEntry::local("/usr/bin/true");
  ASSERT_EQ(rig.store.writeConfig(config), std::nullopt);

  const Result result = runTask(rig.provisioner.refreshAll(rig.onDisk()));
  ASSERT_TRUE(std::holds_alternative<ComposioSessionError>(result));
  EXPECT_EQ(std::get<ComposioSessionError>(result),
            ComposioSessionError::managedUnavailable(ManagedComposioFailure::notSignedIn));
  const MCPServerConfig disk = rig.onDisk();
  EXPECT_EQ(disk.mcpServers.at("a").url, "https://old/a");
  EXPECT_EQ(disk.mcpServers.at("b").url, rig.integration.mintedURLs().at(0));
  EXPECT_EQ(disk.mcpServers.at("b").composio->sessionSource, ComposioSessionSource::userKey);
  EXPECT_EQ(rig.lines.at(0).rfind("Composio: refresh failed for 'a': Sign in to Kestro", 0), 0u);

  // An unknown id: nothing happens, nothing is written.
  const auto modified = std::filesystem::last_write_time(rig.store.path());
  EXPECT_EQ(configOf(runTask(rig.provisioner.refresh("nobody", disk, true))), disk);
  EXPECT_EQ(std::filesystem::last_write_time(rig.store.path()), modified);
  // Without integration entries the file is still written.
  std::filesystem::remove(rig.store.path());
  MCPServerConfig plain;
  plain.mcpServers["plain"] = MCPServerEntry::local("/usr/bin/true");
  const MCPServerConfig written = configOf(runTask(rig.provisioner.refreshAll(plain)));
  EXPECT_TRUE(std::filesystem::exists(rig.store.path()));
  EXPECT_TRUE(written.mcpServers.count("composio"));  // the seed the fresh load found
  EXPECT_EQ(written.mcpServers.size(), rig.onDisk().mcpServers.size());
}

// A mint lands on a fresh load: an entry added while the session was minted survives the write.
TEST_F(ProvisionerSessions, WritesKeepEditsMadeMeanwhile) {
  rig.signIn();
  MCPServerConfig config;
  config.mcpServers["composio"] = integrationEntry();
  ASSERT_EQ(rig.store.writeConfig(config), std::nullopt);
  rig.account.service.setDelay("/api/composio/session", std::chrono::milliseconds(200));
  auto refreshing = rig.provisioner.refresh("composio", rig.onDisk(), true);
  ASSERT_TRUE(testing::waitUntil([&] { return rig.account.service.requestCount("/api/composio/session") == 1; }));
  ASSERT_TRUE(std::holds_alternative<MCPServerConfig>(rig.store.update(
      [](MCPServerConfig& c) { c.mcpServers["added"] = MCPServerEntry::local("/usr/bin/true"); })));
  const MCPServerConfig written = configOf(runTask(std::move(refreshing)));
  EXPECT_TRUE(written.mcpServers.count("added"));
  EXPECT_TRUE(rig.onDisk().mcpServers.count("added"));
  EXPECT_EQ(rig.onDisk().mcpServers.at("composio").url, rig.integration.mintedURLs().at(0));
}

TEST_F(ProvisionerSessions, ConnectingAPastedKey) {
  rig.integration.acceptKey("ck_new");
  MCPServerConfig config;
  config.mcpServers["composio"] = MCPServerEntry::local("/usr/bin/true");  // not an integration entry
  ASSERT_EQ(rig.store.writeConfig(config), std::nullopt);

  EXPECT_EQ(std::get<ComposioSessionError>(runTask(rig.provisioner.connect(" \n ", rig.onDisk()))),
            ComposioSessionError::missingAPIKey());
  EXPECT_EQ(rig.onDisk(), config);

  // A key the keyring refuses: nothing written, nothing minted.
  rig.keyring.failNextWrites(1);
  const Result refused = runTask(rig.provisioner.connect("ck_new", rig.onDisk()));
  ASSERT_TRUE(std::holds_alternative<ComposioSessionError>(refused));
  EXPECT_EQ(std::get<ComposioSessionError>(refused).description(),
            "Couldn't store the Composio API key: the keyring is locked");
  EXPECT_EQ(rig.onDisk(), config);
  EXPECT_TRUE(rig.integration.mintedURLs().empty());

  const MCPServerConfig connected = configOf(runTask(rig.provisioner.connect("  ck_new\n", rig.onDisk())));
  const MCPServerEntry& entry = connected.mcpServers.at("composio-2");
  EXPECT_EQ(entry.url, rig.integration.mintedURLs().at(0));
  EXPECT_EQ(entry.composio->sessionSource, ComposioSessionSource::userKey);
  EXPECT_EQ(rig.secrets.token("composio-2"), "ck_new");
  EXPECT_EQ(rig.onDisk().mcpServers.at("composio-2"), entry);
  EXPECT_EQ(rig.onDisk().mcpServers.at("composio"), config.mcpServers.at("composio"));
  EXPECT_EQ(rig.integration.requestsTo("/api/v3.1/tool_router/session").at(0).header("x-api-key"), "ck_new");
}

// Sign-out through the account side's interface: account-minted and unknown-source sessions go;
// written and read back, the entries keep their user id and toolkits.
TEST_F(ProvisionerSessions, SignOutClearsAccountSessionsOnly) {
  MCPServerConfig config;
  config.mcpServers["managed"] = integrationEntry(std::string("https://m/1"), true, {"gmail"}, ComposioSessionSource::managed);
  config.mcpServers["unknown"] = integrationEntry(std::string("https://m/2"), false);
  config.mcpServers["own"] = integrationEntry(std::string("https://m/3"), true, {}, ComposioSessionSource::userKey);
  ASSERT_EQ(rig.store.writeConfig(config), std::nullopt);
  ConnectedAppProvisioner& provisioner = rig.provisioner;
  McpConfigurationStore& store = rig.store;
  const ConnectedAppProvisioner::Cleared cleared = provisioner.clearManagedSessions(store.load());
  EXPECT_EQ(cleared.clearedIDs, (std::vector<std::string>{"managed", "unknown"}));
  ASSERT_TRUE(store.write(cleared.config));
  const MCPServerConfig disk = rig.onDisk();
  EXPECT_TRUE(ComposioProvisioner::isEmptyURL(disk.mcpServers.at("managed").url));
  EXPECT_EQ(disk.mcpServers.at("managed").composio, (ComposioProvisioning{"kestro-device", {"gmail"}, std::nullopt}));
  EXPECT_EQ(disk.mcpServers.at("own"), config.mcpServers.at("own"));
  EXPECT_EQ(rig.lines.at(0), "Composio: cleared Kestro-minted session for 'managed' on sign-out.");
}

// After sign-in the activator renews every integration entry through this provisioner.
TEST_F(ProvisionerSessions, RenewsForTheAccountSide) {
  rig.signIn();
  ConnectedAppProvisioner& provisioner = rig.provisioner;
  MCPServerConfig plain;
  plain.mcpServers["plain"] = MCPServerEntry::local("/usr/bin/true");
  ASSERT_EQ(rig.store.writeConfig(plain), std::nullopt);
  const ConnectedAppProvisioner::Ensured ensured = provisioner.ensureDefaultEntry(rig.store.load());
  EXPECT_TRUE(ensured.changed);
  const ConnectedAppProvisioner::Renewed renewed = runTask(provisioner.refreshAll(ensured.config));
  ASSERT_TRUE(renewed.config);
  EXPECT_FALSE(renewed.failure);
  EXPECT_EQ(renewed.config->url("composio"), rig.integration.mintedURLs().at(0));
  EXPECT_EQ(rig.onDisk().mcpServers.at("composio").url, rig.integration.mintedURLs().at(0));
  EXPECT_TRUE(rig.onDisk().mcpServers.count("plain"));

  rig.account.store.clear();
  const ConnectedAppProvisioner::Renewed failed = runTask(provisioner.refreshAll(rig.store.load()));
  EXPECT_FALSE(failed.config);
  EXPECT_EQ(failed.failure, ComposioSessionError::managedUnavailable(ManagedComposioFailure::notSignedIn).description());
}

TEST_F(ProvisionerSessions, AFailedWriteAtLaunchStillHandsOnTheSessions) {
  rig.signIn();
  // The configuration's folder is a file: nothing can be written there.
  const std::filesystem::path blocker = rig.account.home.path() / "blocker";
  ASSERT_EQ(fs::writeAtomically(blocker, "x"), std::nullopt);
  MCPConfigStore unwritable(blocker / "mcp-servers.json", [] { return std::string("kestro-device"); });
  ComposioSessionProvisioner provisioner({.store = unwritable,
                                          .secrets = rig.secrets,
                                          .client = ComposioSessionClient(rig.https, rig.integration.baseURL()),
                                          .account = rig.account.context(),
                                          .environment = rig.environment});
  const MCPServerConfig prepared = runTask(provisioner.prepareForBootstrap(unwritable.loadConfig()));
  EXPECT_EQ(prepared.mcpServers.at("composio").url, rig.integration.mintedURLs().at(0));
  EXPECT_FALSE(std::filesystem::exists(blocker / "mcp-servers.json"));
}

}  // namespace
}  // namespace kestro
