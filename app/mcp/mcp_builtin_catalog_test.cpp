/*
 * Loads the catalog from the source tree, then from a folder that does not exist, to check the
 * real contents and the empty fallback.
 */
#include "app/mcp/mcp_builtin_catalog.h"
#include "core/testing/source_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestro {
namespace {

TEST(MCPBuiltinCatalog, LoadsTheShippedFile) {
  const MCPCatalog catalog = MCPBuiltinCatalog::load(testing::sourceFolders().root / "resources");
  EXPECT_EQ(catalog.allServers().size(), 7u);
  // Shipped servers must start out disabled, and each one must convert to an entry.
  for (const MCPCatalogServer& server : catalog.allServers()) EXPECT_FALSE(server.asServerEntry()->enabled);

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(MCPBuiltinCatalog::load("/nonexistent").packs.empty());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("built-in catalog"), std::string::npos);
}

}  // namespace
}  // namespace kestro
