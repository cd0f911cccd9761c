#include "app/mcp/mcp_builtin_catalog.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestro {
namespace {

TEST(MCPBuiltinCatalog, LoadsTheShippedFile) {
  const char* source = std::getenv("KESTRO_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const MCPCatalog catalog = MCPBuiltinCatalog::load(std::string(source) + "/resources");
  EXPECT_EQ(catalog.allServers().size(), 7u);
  for (const MCPCatalogServer& server : catalog.allServers()) EXPECT_FALSE(server.asServerEntry()->enabled);

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(MCPBuiltinCatalog::load("/nonexistent").packs.empty());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("built-in catalog"), std::string::npos);
}

}  // namespace
}  // namespace kestro
