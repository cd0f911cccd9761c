#include "core/tools/offered_tools.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/tools/runtime_tool_registry.h"
#include "core/tools/tool_catalog.h"

namespace kestro {
namespace {

bool offers(const std::vector<ToolDefinition>& tools, const std::string& name) {
  return std::any_of(tools.begin(), tools.end(), [&](const ToolDefinition& t) { return t.name == name; });
}

// Each tool that needs something of the machine is offered exactly when it is there; everything
// else of the catalog always is, in its order, and the servers' tools follow it.
TEST(OfferedTools, TheKeyAndTheCodingAgentDecideTheirToolsAndServerToolsComeLast) {
  RuntimeToolRegistry registry;
  registry.registerTools({{"mcp__notes__find", "", {}, ToolRiskClass::medium, ToolOrigin::mcp("notes", "find"), std::nullopt}});
  struct Row {
    ToolAvailability availability;
    bool search, coding;
  };
  for (const Row& row : {Row{{false, false}, false, false}, Row{{true, false}, true, false},
                         Row{{false, true}, false, true}, Row{{true, true}, true, true}}) {
    SCOPED_TRACE(testing::Message() << "key " << row.availability.searchKeySaved << ", coding agent "
                                    << row.availability.codingAgent);
    const std::vector<ToolDefinition> tools = offeredTools(row.availability, registry);
    EXPECT_EQ(offers(tools, "web_search"), row.search);
    EXPECT_EQ(offers(tools, "start_coding_task"), row.coding);
    ASSERT_EQ(tools.size(), ToolCatalog::all().size() - !row.search - !row.coding + 1);
    EXPECT_EQ(tools.front().name, ToolCatalog::all().front().name);
    EXPECT_EQ(tools.back().name, "mcp__notes__find");
  }
}

}  // namespace
}  // namespace kestro
