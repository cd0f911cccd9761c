#include "core/mcp/mcp_server_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

using Json = nlohmann::json;

MCPServerConfig decodeOk(std::string_view text) {
  auto result = MCPServerConfig::decode(text);
  EXPECT_TRUE(std::holds_alternative<MCPServerConfig>(result)) << text;
  return std::holds_alternative<MCPServerConfig>(result) ? std::get<MCPServerConfig>(result) : MCPServerConfig{};
}

MCPConfigError decodeError(std::string_view text) {
  auto result = MCPServerConfig::decode(text);
  EXPECT_TRUE(std::holds_alternative<MCPConfigError>(result)) << text;
  return std::holds_alternative<MCPConfigError>(result) ? std::get<MCPConfigError>(result) : MCPConfigError{};
}

TEST(MCPServerConfigDecode, DocumentShapes) {
  EXPECT_TRUE(decodeOk(R"({"mcpServers":{}})").mcpServers.empty());
  for (const char* bad : {"{}", "[]", R"({"mcpServers":[]})", "not json", R"({"other":1})"}) {
    EXPECT_EQ(decodeError(bad), MCPConfigError::malformed()) << bad;
  }
  EXPECT_EQ(decodeError(R"({"schemaVersion":2,"mcpServers":{}})"), MCPConfigError::unsupportedSchemaVersion(2));
  for (const char* accepted : {R"("2")", "0", "-1", "1", "2.0"}) {
    const std::string text = std::string(R"({"schemaVersion":)") + accepted + R"(,"mcpServers":{}})";
    decodeOk(text);
  }
  for (const char* entry : {R"("x")", "[]", "{}", R"({"args":["a"]})", R"({"url":null})"}) {
    const std::string text = std::string(R"({"mcpServers":{"ok":{"command":"/bin/a"},"bad":)") + entry + "}}";
    EXPECT_EQ(decodeError(text), MCPConfigError::invalidEntry("bad")) << entry;
  }
}

TEST(MCPServerConfigDecode, LenientEntries) {
  const MCPServerConfig config = decodeOk(R"({"mcpServers":{
    "both": {"url": "https://x.example/mcp", "command": "/bin/a", "args": ["1"], "env": {"A": "1"}},
    "nullurl": {"url": null, "command": "/bin/b", "args": ["x", 2], "env": {"A": "1", "B": 2}},
    "hdr": {"url": " https://h ", "headers": {"a": "1", "b": 2}, "apiKeyHeader": "  X-Key \n",
            "enabled": "no", "scope": "writes"},
    "blank": {"url": "u", "apiKeyHeader": "   ", "scope": "read_only", "enabled": false},
    "prov": {"url": "", "composio": {"user_id": "  pat ", "toolkits": ["gmail", 3], "sessionSource": "other"}},
    "emptyUser": {"url": "", "composio": {"userId": "", "user_id": "someone"}}
  }})");
  const auto& both = config.mcpServers.at("both");
  EXPECT_EQ(both.url, "https://x.example/mcp");
  EXPECT_FALSE(both.command);
  EXPECT_TRUE(both.args.empty());
  EXPECT_FALSE(both.env);
  EXPECT_EQ(both.transport(), MCPTransportKind::http);

  const auto& nullURL = config.mcpServers.at("nullurl");
  EXPECT_EQ(nullURL.command, "/bin/b");
  EXPECT_EQ(nullURL.transport(), MCPTransportKind::stdio);
  EXPECT_TRUE(nullURL.args.empty());
  EXPECT_FALSE(nullURL.env);

  const auto& headers = config.mcpServers.at("hdr");
  EXPECT_EQ(headers.url, " https://h ");  // kept as written
  EXPECT_FALSE(headers.headers);
  EXPECT_EQ(headers.apiKeyHeader, "X-Key");
  EXPECT_TRUE(headers.enabled);
  EXPECT_FALSE(headers.scope);
  EXPECT_EQ(riskClass(headers.scope, false), ToolRiskClass::medium);

  const auto& blank = config.mcpServers.at("blank");
  EXPECT_FALSE(blank.apiKeyHeader);
  EXPECT_EQ(blank.scope, MCPServerScope::readOnly);
  EXPECT_FALSE(blank.enabled);

  const auto& provisioned = config.mcpServers.at("prov");
  ASSERT_TRUE(provisioned.composio);
  EXPECT_EQ(provisioned.composio->userId, "pat");
  EXPECT_TRUE(provisioned.composio->toolkits.empty());
  EXPECT_FALSE(provisioned.composio->sessionSource);
  EXPECT_FALSE(config.mcpServers.at("emptyUser").composio);
}

TEST(MCPServerConfigEncode, CanonicalFormsRoundTrip) {
  MCPServerConfig config;
  config.mcpServers["b-local"] = MCPServerEntry::local("/usr/bin/node", {"${home}/srv.js"}, MCPStringMap{},
                                                       MCPServerScope::mutatesUser, false);
  config.mcpServers["a-remote"] = MCPServerEntry::remote(
      "https://r.example/mcp", MCPStringMap{{"X-Team", "t"}}, std::nullopt, true, "x-api-key",
      ComposioProvisioning{"u1", {"gmail"}, ComposioSessionSource::userKey});
  const std::string text = config.encode();
  EXPECT_EQ(text, R"({
  "mcpServers": {
    "a-remote": {
      "apiKeyHeader": "x-api-key",
      "composio": {
        "sessionSource": "userKey",
        "toolkits": [
          "gmail"
        ],
        "userId": "u1"
      },
      "headers": {
        "X-Team": "t"
      },
      "url": "https://r.example/mcp"
    },
    "b-local": {
      "args": [
        "${home}/srv.js"
      ],
      "command": "/usr/bin/node",
      "enabled": false,
      "env": {},
      "scope": "mutates_user"
    }
  },
  "schemaVersion": 1
}
)");
  EXPECT_EQ(decodeOk(text), config);
}

TEST(MCPServerConfigEncode, RemoteEntryLosesCommandPartsAndEmptyHeaders) {
  MCPServerEntry entry = MCPServerEntry::remote("https://x", MCPStringMap{}, std::nullopt, true, "");
  entry.command = "/bin/a";
  entry.args = {"1"};
  entry.env = MCPStringMap{{"A", "1"}};
  MCPServerConfig config;
  config.mcpServers["x"] = entry;
  const Json written = Json::parse(config.encode());
  EXPECT_EQ(written["mcpServers"]["x"], Json({{"url", "https://x"}}));
}

// A provisioned entry without an address keeps its provisioning through a write and a read.
TEST(MCPServerConfigEncode, SeedKeepsItsProvisioningUnminted) {
  const MCPServerConfig seed = MCPServerConfig::seedDefault("kestro-1234");
  const auto& entry = seed.mcpServers.at("composio");
  EXPECT_FALSE(entry.url);
  EXPECT_EQ(entry.apiKeyHeader, "x-api-key");
  EXPECT_EQ(entry.scope, MCPServerScope::network);
  EXPECT_FALSE(entry.presentsKeychainSecret());

  const Json written = Json::parse(seed.encode());
  EXPECT_EQ(written["mcpServers"]["composio"],
            Json::parse(R"({"apiKeyHeader":"x-api-key","composio":{"toolkits":[],"userId":"kestro-1234"},
                           "scope":"network","url":""})"));
  const MCPServerConfig reread = decodeOk(seed.encode());
  const auto& back = reread.mcpServers.at("composio");
  EXPECT_EQ(back.url, "");
  EXPECT_EQ(back.composio, entry.composio);
  EXPECT_EQ(back.transport(), MCPTransportKind::http);
  EXPECT_EQ(decodeOk(reread.encode()), reread);
}

TEST(MCPServerConfig, ResolvedReplacesPlaceholdersInCommandArgumentsOnly) {
  MCPServerConfig config;
  config.mcpServers["l"] = MCPServerEntry::local("${appResourcePath}/bin", {"${home}/docs", "${appResourcePath}/x", "${HOME}"});
  config.mcpServers["r"] = MCPServerEntry::remote("https://${appResourcePath}/mcp");
  config.mcpServers["r"].args = {"${home}"};
  const MCPServerConfig out = config.resolved("/opt/kestro/res", "/home/u");
  EXPECT_EQ(out.mcpServers.at("l").args, (std::vector<std::string>{"/home/u/docs", "/opt/kestro/res/x", "${HOME}"}));
  EXPECT_EQ(out.mcpServers.at("l").command, "${appResourcePath}/bin");
  EXPECT_EQ(out.mcpServers.at("r"), config.mcpServers.at("r"));
}

TEST(MCPServerConfig, RiskClassAndRawValues) {
  EXPECT_EQ(riskClass(MCPServerScope::readOnly, false), ToolRiskClass::low);
  EXPECT_EQ(riskClass(MCPServerScope::network, false), ToolRiskClass::medium);
  EXPECT_EQ(riskClass(MCPServerScope::mutatesUser, true), ToolRiskClass::low);
  EXPECT_EQ(riskClass(std::nullopt, false), ToolRiskClass::medium);
  for (MCPServerScope scope : {MCPServerScope::readOnly, MCPServerScope::mutatesUser, MCPServerScope::network}) {
    EXPECT_EQ(mcpServerScopeFromRaw(rawValue(scope)), scope);
  }
  EXPECT_FALSE(mcpServerScopeFromRaw("Read_Only"));
  EXPECT_EQ(composioSessionSourceFromRaw("userKey"), ComposioSessionSource::userKey);
  EXPECT_FALSE(composioSessionSourceFromRaw("userkey"));
  EXPECT_EQ(mcpTransportKindFromRaw("http"), MCPTransportKind::http);
}

}  // namespace
}  // namespace kestro
