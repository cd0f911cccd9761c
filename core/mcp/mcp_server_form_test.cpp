#include "core/mcp/mcp_server_form.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace MCPServerForm;

TEST(MCPServerForm, ArgumentsSplitAtSpacesOnly) {
  const struct {
    std::string line;
    std::vector<std::string> args;
  } cases[] = {
      {"a  b   c", {"a", "b", "c"}},
      {"", {}},
      {"   ", {}},
      {" x.js  stdio ", {"x.js", "stdio"}},
      {"a\tb c", {"a\tb", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitArgs(c.line), c.args) << c.line;
}

TEST(MCPServerForm, ValidityNeedsANameAndACommandOrAnHttpsAddress) {
  const auto local = [](std::string id, std::string command) {
    Fields f;
    f.id = std::move(id);
    f.command = std::move(command);
    return f;
  };
  const auto remote = [](std::string url) {
    Fields f;
    f.id = "r";
    f.transport = MCPTransportKind::http;
    f.url = std::move(url);
    f.command = "/bin/true";  // hidden fields do not count
    return f;
  };
  EXPECT_TRUE(isValid(local(" everything ", "/usr/bin/node")));
  EXPECT_FALSE(isValid(local(" \t ", "/usr/bin/node")));
  EXPECT_FALSE(isValid(local("x", "  ")));
  EXPECT_TRUE(isValid(remote("https://example.test/mcp")));
  EXPECT_TRUE(isValid(remote("HTTPS://example.test/mcp")));
  EXPECT_FALSE(isValid(remote(" https://example.test/mcp")));
  EXPECT_FALSE(isValid(remote("http://example.test/mcp")));
}

TEST(MCPServerForm, NewEntriesAreBuiltFromTheShownFieldsOnly) {
  Fields f;
  f.id = "srv";
  f.command = " /usr/bin/node ";
  f.argsText = "a.js  stdio";
  f.url = "https://kept.invalid";
  auto entry = buildEntry(f, std::nullopt);
  EXPECT_EQ(entry.command, "/usr/bin/node");
  EXPECT_EQ(entry.args, (std::vector<std::string>{"a.js", "stdio"}));
  EXPECT_FALSE(entry.url);
  EXPECT_FALSE(entry.scope);
  EXPECT_TRUE(entry.enabled);

  f.transport = MCPTransportKind::http;
  f.url = " HTTPS://x.test/mcp ";
  f.auth = AuthChoice::apiKey;
  entry = buildEntry(f, std::nullopt);
  EXPECT_EQ(entry.url, "HTTPS://x.test/mcp");
  EXPECT_FALSE(entry.command);
  EXPECT_TRUE(entry.args.empty());
  EXPECT_EQ(entry.apiKeyHeader, "x-api-key");
  EXPECT_EQ(entry.scope, MCPServerScope::network);  // a remote server without a scope sends data out
}

TEST(MCPServerForm, AnEditKeepsWhatTheFormDoesNotShow) {
  MCPServerEntry imported = MCPServerEntry::remote("https://api.test/mcp", MCPStringMap{{"Authorization", ""}},
                                                   MCPServerScope::readOnly, false, "X-Custom-Key");
  imported.env = MCPStringMap{{"API_TOKEN", ""}};
  Fields f = fieldsFor("github", imported);
  EXPECT_EQ(f.transport, MCPTransportKind::http);
  EXPECT_EQ(f.auth, AuthChoice::otherHeader);
  EXPECT_EQ(f.scope, ScopeChoice::readOnly);
  EXPECT_TRUE(f.token.empty());

  auto saved = buildEntry(f, imported);
  EXPECT_EQ(saved, imported);

  f.auth = AuthChoice::bearer;  // the user picks another way to send the secret
  saved = buildEntry(f, imported);
  EXPECT_FALSE(saved.apiKeyHeader);
  EXPECT_EQ(saved.headers, imported.headers);
  EXPECT_FALSE(saved.enabled);

  // Both a command and an address: opens as remote, saving keeps only the address.
  MCPServerEntry both = MCPServerEntry::local("/usr/bin/node", {"a.js", "b"});
  both.url = "https://both.test";
  f = fieldsFor("both", both);
  EXPECT_EQ(f.transport, MCPTransportKind::http);
  EXPECT_EQ(f.argsText, "a.js b");
  saved = buildEntry(f, both);
  EXPECT_FALSE(saved.command);
  EXPECT_EQ(saved.url, "https://both.test");

  // A remote server saved with the default reopens as "network"; a local one stays unspecified.
  EXPECT_EQ(fieldsFor("r", MCPServerEntry::remote("https://r.test", {}, MCPServerScope::network)).scope,
            ScopeChoice::network);
  EXPECT_EQ(fieldsFor("l", MCPServerEntry::local("/bin/true")).scope, ScopeChoice::unspecified);
}

TEST(MCPServerForm, TokenIsHandedOnAsTyped) {
  Fields f;
  EXPECT_FALSE(tokenToSave(f));
  f.token = " tok-123 ";
  EXPECT_EQ(tokenToSave(f), " tok-123 ");
}

TEST(MCPServerForm, ScopeTextsFollowWhatTheGateDoes) {
  const struct {
    std::optional<MCPServerScope> scope;
    bool eager;
    bool always;
    std::string text;
  } cases[] = {
      {MCPServerScope::readOnly, true, false, "Read-only · runs automatically"},
      {MCPServerScope::readOnly, false, false, "Read-only · runs automatically"},
      {MCPServerScope::readOnly, true, true, "Read-only · asks first"},
      {MCPServerScope::mutatesUser, true, false, "Can change things · runs without asking"},
      {MCPServerScope::mutatesUser, false, false, "Can change things · asks first"},
      {MCPServerScope::mutatesUser, true, true, "Can change things · asks first"},
      {MCPServerScope::network, true, false, "Sends data out · runs without asking"},
      {MCPServerScope::network, false, true, "Sends data out · asks first"},
      {std::nullopt, true, false, "Unspecified scope · runs without asking"},
      {std::nullopt, false, false, "Unspecified scope · asks first"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scopeText(c.scope, c.eager, c.always), c.text) << c.text << c.eager << c.always;
  }
  EXPECT_EQ(scopeChoiceLabel(ScopeChoice::mutatesUser, false, false), "Changes things (ask)");
  EXPECT_EQ(scopeChoiceLabel(ScopeChoice::mutatesUser, true, false), "Changes things");
  EXPECT_EQ(scopeChoiceLabel(ScopeChoice::readOnly, true, false), "Read-only (auto-run)");
  EXPECT_EQ(scopeChoiceLabel(ScopeChoice::unspecified, false, false), "Ask first (default)");
  EXPECT_EQ(scopeCaption(false, false),
            "A server starts as soon as you switch it on. Read-only servers run on their own; servers that can change "
            "things or send data out, and those whose trust isn\u2019t set, ask first.");
  EXPECT_TRUE(scopeCaption(true, false).ends_with(
      "trust isn\u2019t set, run without asking unless \u201CAlways voice-confirm before acting\u201D is on."));
  EXPECT_TRUE(scopeCaption(true, true).ends_with("ask first while \u201CAlways voice-confirm before acting\u201D is on."));
}

}  // namespace
}  // namespace kestro
