#include "core/tools/runtime_tool_registry.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestro {
namespace {

ToolDefinition mcpTool(const std::string& server, const std::string& tool) {
  return {"mcp__" + server + "__" + tool, "", {}, ToolRiskClass::medium, ToolOrigin::mcp(server, tool), std::nullopt};
}

std::vector<std::string> names(const std::vector<ToolDefinition>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.name);
  return out;
}

TEST(RuntimeToolRegistry, KeepsOnlyMcpToolsInRegistrationOrder) {
  RuntimeToolRegistry registry;
  ToolDefinition builtin{"open_app", "", {}, ToolRiskClass::low, ToolOrigin::builtin(), std::nullopt};
  registry.registerTools({mcpTool("a", "one"), builtin, mcpTool("b", "two"), mcpTool("a", "three")});
  EXPECT_EQ(names(registry.snapshot()),
            (std::vector<std::string>{"mcp__a__one", "mcp__b__two", "mcp__a__three"}));
  EXPECT_EQ(registry.find("open_app"), std::nullopt);

  auto snapshot = registry.snapshot();
  registry.unregister("a");
  EXPECT_EQ(names(registry.snapshot()), (std::vector<std::string>{"mcp__b__two"}));
  EXPECT_EQ(snapshot.size(), 3u);  // an earlier snapshot does not change

  registry.unregister("unknown");
  EXPECT_EQ(registry.snapshot().size(), 1u);
}

TEST(RuntimeToolRegistry, DuplicatesAreKeptAndFoundFirst) {
  RuntimeToolRegistry registry;
  EXPECT_EQ(registry.find("mcp__s__t"), std::nullopt);
  auto first = mcpTool("s", "t");
  auto second = first;
  second.description = "second";
  registry.registerTools({first});
  registry.registerTools({second});
  EXPECT_EQ(registry.snapshot().size(), 2u);
  EXPECT_EQ(registry.find("mcp__s__t"), first);
  EXPECT_EQ(registry.find("MCP__s__t"), std::nullopt);
  registry.unregister("s");
  EXPECT_TRUE(registry.snapshot().empty());
}

TEST(RuntimeToolRegistry, ConcurrentWritersAndReadersSeeWholeChanges) {
  RuntimeToolRegistry registry;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&registry, t] {
      const std::string server = "s" + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        registry.registerTools({mcpTool(server, "a"), mcpTool(server, "b")});
        const auto snapshot = registry.snapshot();
        EXPECT_EQ(snapshot.size() % 2, 0u);  // a batch is never seen half-applied
        registry.unregister(server);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(registry.snapshot().empty());
  EXPECT_EQ(&RuntimeToolRegistry::shared(), &RuntimeToolRegistry::shared());
}

}  // namespace
}  // namespace kestro
