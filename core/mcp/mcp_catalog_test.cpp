/*
 * Checks the catalog file in the resources folder first and then the install and decoding rules on
 * hand-made input. The file is read from the source tree, so an edit that changes its packs, the
 * server order or the pinned programs shows up here. Positions in allServers serve as indexes,
 * which ties those checks to the order asserted before them.
 */
#include "core/mcp/mcp_catalog.h"
#include "core/testing/source_folders.h"
#include "core/fs/atomic_file.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestro {
namespace {

MCPCatalog shippedCatalog() {
  // A missing file reads as empty text, which does not decode, so both problems end in the same
  // failure.
  std::optional<MCPCatalog> catalog =
      MCPCatalog::decode(fs::readFile(testing::sourceFolders().root / "resources/mcp-catalog.json").value_or(""));
  // ADD_FAILURE records the problem without leaving the function, which still has to return a
  // value; the test then goes on with an empty catalog.
  if (!catalog) ADD_FAILURE() << "the shipped catalog does not decode";
  return catalog.value_or(MCPCatalog{});
}

TEST(MCPCatalog, ShippedCatalogHoldsSevenServersInPackOrderAllInstallingDisabled) {
  const MCPCatalog catalog = shippedCatalog();
  std::vector<std::string> packs;
  for (const MCPPack& pack : catalog.packs) packs.push_back(pack.id);
  EXPECT_EQ(packs, (std::vector<std::string>{"essentials", "web", "productivity", "dev"}));
  EXPECT_EQ(catalog.packs.at(1).name, "Web & Docs");

  std::vector<std::string> ids;
  for (const MCPCatalogServer& server : catalog.allServers()) {
    ids.push_back(server.id);
    const std::optional<MCPServerEntry> entry = server.asServerEntry();
    // Stops the test here, since the entry is dereferenced next. For http it also proves that url
    // is set, which the prefix check relies on.
    ASSERT_TRUE(entry) << server.id;
    EXPECT_FALSE(entry->enabled) << server.id;
    EXPECT_FALSE(server.triggerBundleIDs) << server.id;
    if (server.transport == "http") EXPECT_EQ(server.url->rfind("https://", 0), 0u) << server.id;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"fetch", "filesystem", "playwright", "context7", "deepwiki", "postiz",
                                           "github"}));
  const auto all = catalog.allServers();
  // Programs fetched from a registry run at exact versions, never whatever is newest.
  EXPECT_EQ(all.at(0).args, std::vector<std::string>{"mcp-server-fetch@2026.10.24"});
  EXPECT_EQ(all.at(1).args,
            (std::vector<std::string>{"-y", "@modelcontextprotocol/server-filesystem@2026.8.31", "${home}"}));
  EXPECT_EQ(all.at(2).args, (std::vector<std::string>{"-y", "@playwright/mcp@0.0.86"}));
  EXPECT_EQ(all.at(5).triggerDomains->size(), 6u);
  EXPECT_EQ(all.at(6).triggerDomains, std::vector<std::string>{"github.com"});
  EXPECT_EQ(all.at(6).url, "https://api.githubcopilot.com/mcp/");
  // Equality covers every field, so a set optional that encode dropped or decode misread would
  // show.
  EXPECT_EQ(MCPCatalog::decode(catalog.encode()), catalog);

  // The filesystem server keeps its placeholder until the configuration is resolved.
  const MCPServerEntry filesystem = *all.at(1).asServerEntry();
  EXPECT_EQ(filesystem.command, "npx");
  EXPECT_EQ(filesystem.args.back(), "${home}");
  EXPECT_EQ(filesystem.scope, MCPServerScope::mutatesUser);
}

TEST(MCPCatalog, InstallRules) {
  auto server = [](std::string transport, std::optional<std::string> url, std::optional<std::string> command) {
    // Fills the first six members; args, scope and the rest keep their empty defaults.
    MCPCatalogServer s{"id", "Name", "d", std::move(transport), std::move(url), std::move(command)};
    return s;
  };
  EXPECT_FALSE(server("http", std::nullopt, std::nullopt).asServerEntry());
  EXPECT_FALSE(server("http", "", std::nullopt).asServerEntry());
  EXPECT_FALSE(server("stdio", std::nullopt, "").asServerEntry());
  // A usable endpoint does not help when the transport text differs in case or is unknown: sse is
  // refused with both a URL and a command.
  EXPECT_FALSE(server("HTTP", "https://x/mcp", std::nullopt).asServerEntry());
  EXPECT_FALSE(server("sse", "https://x/mcp", "npx").asServerEntry());

  const std::optional<MCPServerEntry> remote = server("http", "https://x/mcp", std::nullopt).asServerEntry();
  EXPECT_EQ(remote, MCPServerEntry::remote("https://x/mcp", std::nullopt, std::nullopt, false));
  MCPCatalogServer local = server("stdio", std::nullopt, "uvx");
  local.scope = "everything";  // an unknown scope installs without one (its tools are medium risk)
  EXPECT_EQ(local.asServerEntry(), MCPServerEntry::local("uvx", {}, std::nullopt, std::nullopt, false));
}

TEST(MCPCatalog, DecodingIsStrict) {
  // Left without its closing brace so that a case can append one more member before closing the
  // object.
  const std::string server = R"({"id":"a","name":"A","description":"d","transport":"stdio")";
  EXPECT_TRUE(MCPCatalog::decode(R"({"packs":[{"id":"p","name":"P","description":"d","servers":[)" + server +
                                 R"(,"url":null}]}]})"));
  // In turn: packs of the wrong kind, packs missing, a pack without a description, args as text,
  // requiresSecret as text, and a server with just an id.
  const std::vector<std::string> bad = {R"({"packs":{}})", "{}", R"({"packs":[{"id":"p","name":"P","servers":[]}]})",
                                 R"({"packs":[{"id":"p","name":"P","description":"d","servers":[)" + server +
                                     R"(,"args":"x"}]}]})",
                                 R"({"packs":[{"id":"p","name":"P","description":"d","servers":[)" + server +
                                     R"(,"requiresSecret":"no"}]}]})",
                                 R"({"packs":[{"id":"p","name":"P","description":"d","servers":[{"id":"a"}]}]})"};
  for (const std::string& text : bad) EXPECT_FALSE(MCPCatalog::decode(text)) << text;
}

}  // namespace
}  // namespace kestro
