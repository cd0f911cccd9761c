/*
 * Checks the provisioning rules on configurations built in memory, with a fake environment that
 * keeps flags in a map and records the diagnostic lines. Two helpers build the entries the tests
 * mix: one already provisioned, one that only adoption would provision. Each test makes its own
 * environment, so flags and lines do not pass between tests, but within a test they build up from
 * call to call. Several checks compare a result with the input configuration, which the functions
 * leave untouched.
 */
#include "core/mcp/composio_provisioner.h"

#include <gtest/gtest.h>

#include <map>

namespace kestro {
namespace {

namespace P = ComposioProvisioner;

class FakeEnvironment final : public P::Environment {
 public:
  std::string deviceUserID() override { return "kestro-device"; }
  // operator[] creates a missing key as false, which gives the answer Environment asks for when a
  // flag was never set.
  bool flag(const std::string& key) override { return flags[key]; }
  void setFlag(const std::string& key) override { flags[key] = true; }
  std::string markerDomain() override { return "composio.dev"; }
  void say(const std::string& line) override { lines.push_back(line); }
  std::map<std::string, bool> flags;
  std::vector<std::string> lines;
};

// The user id "u-1" differs from the fake device's "kestro-device", so a test can tell a kept id
// from a newly assigned one.
MCPServerEntry provisioned(std::optional<std::string> url, std::vector<std::string> toolkits = {},
                           std::optional<ComposioSessionSource> source = std::nullopt, bool enabled = true) {
  MCPServerEntry entry = P::defaultEntry("u-1");
  entry.url = std::move(url);
  entry.enabled = enabled;
  // Relies on defaultEntry returning an entry that already carries `composio`.
  entry.composio->toolkits = std::move(toolkits);
  entry.composio->sessionSource = source;
  return entry;
}

// The mixed-case host shows that the marker domain is compared without regard to case. The header
// is left to the caller, so a test can break that half of the marker test alone.
MCPServerEntry handMade(std::string header) {
  return MCPServerEntry::remote("https://Backend.COMPOSIO.dev/v3/mcp/abc", std::nullopt, std::nullopt, true,
                                std::move(header));
}

TEST(ComposioProvisioner, HandMadeServiceEntriesAreAdoptedOnlyWithTheExactKeyHeader) {
  FakeEnvironment env;
  MCPServerConfig config;
  config.mcpServers["mine"] = handMade("x-api-key");
  config.mcpServers["other"] = MCPServerEntry::local("/usr/bin/true");

  // "mine" is not provisioned yet, but being open to adoption is enough to stop the seeding. The
  // result must still equal the input, with no adoption slipped in.
  const P::Changed ensured = P::ensureDefaultEntry(config, env);
  EXPECT_FALSE(ensured.changed);
  EXPECT_EQ(ensured.config, config);
  EXPECT_TRUE(P::hasManagedEntries(config, env));
  EXPECT_EQ(P::firstManagedServerID(config, env), "mine");

  // The calls above ran migrate internally and recorded adoption lines, which would spoil the
  // exact comparison of lines below.
  env.lines.clear();
  const P::Changed adopted = P::migrate(config, env);
  EXPECT_TRUE(adopted.changed);
  const MCPServerEntry& mine = adopted.config.mcpServers.at("mine");
  EXPECT_EQ(mine.composio, (ComposioProvisioning{"kestro-device", {}, std::nullopt}));
  EXPECT_EQ(mine.url, "https://Backend.COMPOSIO.dev/v3/mcp/abc");
  EXPECT_EQ(env.lines, std::vector<std::string>{
                           "Composio: adopted 'mine' as self-managed (user_id=kestro-device, open catalog)."});

  // The header differs in letter case only: neither adopted nor counted.
  MCPServerConfig other;
  other.mcpServers["mine"] = handMade("X-API-Key");
  EXPECT_FALSE(P::migrate(other, env).changed);
  EXPECT_FALSE(P::hasManagedEntries(other, env));
  EXPECT_FALSE(P::firstManagedServerID(other, env));
}

TEST(ComposioProvisioner, DefaultEntryReplacesAPlainEntryNamedComposio) {
  FakeEnvironment env;
  MCPServerConfig config;
  config.mcpServers["composio"] = MCPServerEntry::local("/usr/bin/true");
  // Each entry added takes the name just suggested, which pushes the next suggestion one number
  // further.
  EXPECT_EQ(P::availableServerID(config), "composio-2");
  config.mcpServers["composio-2"] = MCPServerEntry::local("/usr/bin/true");
  EXPECT_EQ(P::availableServerID(config), "composio-3");
  EXPECT_EQ(P::availableServerID(MCPServerConfig{}), "composio");

  // Both entries are plain local ones, so nothing counts as managed and the seeding goes ahead.
  const P::Changed ensured = P::ensureDefaultEntry(config, env);
  EXPECT_TRUE(ensured.changed);
  const MCPServerEntry& entry = ensured.config.mcpServers.at("composio");
  EXPECT_EQ(entry, P::defaultEntry(env));
  EXPECT_FALSE(entry.url);
  EXPECT_EQ(entry.apiKeyHeader, "x-api-key");
  EXPECT_EQ(entry.scope, MCPServerScope::network);
  EXPECT_EQ(env.lines.back(), "Composio: seeded default 'composio' entry (open catalog).");
}

TEST(ComposioProvisioner, ToolkitChoiceIsNormalisedAndClearsTheSource) {
  FakeEnvironment env;
  MCPServerConfig config;
  config.mcpServers["composio"] = provisioned("https://x.composio.dev/s1", {"github"}, ComposioSessionSource::managed);
  // The slugs cover outer spaces, capitals, an empty string and a repeat that shows only after
  // cleaning, so four inputs leave two toolkits.
  const MCPServerConfig chosen = P::setToolkits({" Gmail", "gmail", "", "Slack "}, "composio", config, env);
  const MCPServerEntry& entry = chosen.mcpServers.at("composio");
  EXPECT_EQ(entry.composio->toolkits, (std::vector<std::string>{"gmail", "slack"}));
  EXPECT_FALSE(entry.composio->sessionSource);
  EXPECT_EQ(entry.composio->userId, "u-1");
  EXPECT_EQ(entry.url, "https://x.composio.dev/s1");
  EXPECT_EQ(P::currentToolkits("composio", chosen, env), (std::vector<std::string>{"gmail", "slack"}));
  EXPECT_TRUE(P::currentToolkits("missing", chosen, env).empty());
  // The one entry is provisioned already, so migrate has nothing to adopt and an unknown id gives
  // back a configuration equal to the input.
  EXPECT_EQ(P::setToolkits({"x"}, "missing", config, env), config);
}

TEST(ComposioProvisioner, SignOutClearsAccountAndUnknownSessionsOnly) {
  FakeEnvironment env;
  MCPServerConfig config;
  // One entry for each outcome: the first two lose their sessions, "b-unknown" although it is
  // disabled. "c-key" is kept for its source, "d-blank" because a blank URL counts as empty, and
  // "e-plain" because it is not provisioned.
  config.mcpServers["a-managed"] = provisioned("https://x.composio.dev/a", {"gmail"}, ComposioSessionSource::managed);
  config.mcpServers["b-unknown"] = provisioned("https://x.composio.dev/b", {}, std::nullopt, false);
  config.mcpServers["c-key"] = provisioned("https://x.composio.dev/c", {}, ComposioSessionSource::userKey);
  config.mcpServers["d-blank"] = provisioned("  ", {}, ComposioSessionSource::managed);
  config.mcpServers["e-plain"] = MCPServerEntry::remote("https://example.com/mcp");

  const P::Cleared cleared = P::clearManagedSessions(config, env);
  EXPECT_EQ(cleared.clearedIDs, (std::vector<std::string>{"a-managed", "b-unknown"}));
  const MCPServerEntry& a = cleared.config.mcpServers.at("a-managed");
  EXPECT_FALSE(a.url);
  // User id and toolkit choice outlive the sign-out; only the source goes with the URL.
  EXPECT_EQ(a.composio, (ComposioProvisioning{"u-1", {"gmail"}, std::nullopt}));
  for (const char* kept : {"c-key", "d-blank", "e-plain"})
    EXPECT_EQ(cleared.config.mcpServers.at(kept), config.mcpServers.at(kept)) << kept;
  EXPECT_EQ(env.lines.at(0), "Composio: cleared Kestro-minted session for 'a-managed' on sign-out.");
  EXPECT_FALSE(P::hasProvisionedSession(MCPServerConfig{}));
  // The input still has its sessions, since the clearing above worked on a copy.
  EXPECT_TRUE(P::hasProvisionedSession(config));
  // Uses a configuration with the account-minted entry alone, because in the full one "c-key"
  // would keep its session and the answer would stay true.
  EXPECT_FALSE(P::hasProvisionedSession(P::clearManagedSessions(
      [&] {
        MCPServerConfig only;
        only.mcpServers["a"] = config.mcpServers["a-managed"];
        return only;
      }(),
      env).config));
}

TEST(ComposioProvisioner, EachMigrationRunsOnce) {
  FakeEnvironment env;
  MCPServerConfig config;
  // "two" and "capital" each miss the exact gmail list in a different way. "off" is disabled and
  // has a user-key session, neither of which spares it from the second migration.
  config.mcpServers["gmail-only"] = provisioned("https://x.composio.dev/g", {"gmail"}, ComposioSessionSource::managed);
  config.mcpServers["two"] = provisioned("https://x.composio.dev/t", {"gmail", "slack"});
  config.mcpServers["capital"] = provisioned(std::nullopt, {"Gmail"});
  config.mcpServers["off"] = provisioned("https://x.composio.dev/o", {}, ComposioSessionSource::userKey, false);

  const P::Changed widened = P::migrateLegacyGmailDefaultIfNeeded(config, env);
  EXPECT_TRUE(widened.changed);
  EXPECT_TRUE(env.flags[P::legacyGmailWidenedKey]);
  EXPECT_EQ(widened.config.mcpServers.at("gmail-only").composio, (ComposioProvisioning{"u-1", {}, std::nullopt}));
  EXPECT_FALSE(widened.config.mcpServers.at("gmail-only").url);
  EXPECT_EQ(widened.config.mcpServers.at("two"), config.mcpServers.at("two"));
  EXPECT_EQ(widened.config.mcpServers.at("capital"), config.mcpServers.at("capital"));
  // The original configuration still holds the gmail-only entry, so only the flag can make this
  // run report no change.
  EXPECT_FALSE(P::migrateLegacyGmailDefaultIfNeeded(config, env).changed);

  // Starts from the original configuration again, not the widened one, so "gmail-only" still has a
  // URL to lose.
  const P::Changed reminted = P::migrateToMultiAccountSessionsIfNeeded(config, env);
  EXPECT_TRUE(reminted.changed);
  for (const char* id : {"gmail-only", "two", "off"}) EXPECT_FALSE(reminted.config.mcpServers.at(id).url) << id;
  // This migration resets the URL alone, so the source stays in place.
  EXPECT_EQ(reminted.config.mcpServers.at("off").composio->sessionSource, ComposioSessionSource::userKey);
  // Ids are visited in ascending order, "gmail-only", "off", "two" among those with a URL, so the
  // line for "two" comes last.
  EXPECT_EQ(env.lines.back(), "Composio: one-time re-mint of 'two' for multi-account sessions (will re-provision).");
  // A second start leaves freshly minted URLs alone.
  EXPECT_FALSE(P::migrateToMultiAccountSessionsIfNeeded(config, env).changed);

  // The flag is set even when nothing matched.
  FakeEnvironment fresh;
  // Needs an environment of its own, because `env` has this flag set already and would return
  // early.
  EXPECT_FALSE(P::migrateToMultiAccountSessionsIfNeeded(MCPServerConfig{}, fresh).changed);
  EXPECT_TRUE(fresh.flags[P::multiAccountUpgradedKey]);
}

}  // namespace
}  // namespace kestro
