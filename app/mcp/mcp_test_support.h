#pragma once
// Shared by the MCP tests of this folder: the scripted server, and ways to read results.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/mcp/mcp_client_error.h"
#include "core/mcp/mcp_messages.h"
#include "core/testing/source_folders.h"

namespace kestro::testing {

inline const std::string kNode = "/usr/bin/node";

inline std::string scriptedServerPath() {
  return (sourceFolders().root / "app/mcp/testdata/scripted_server.js").string();
}

inline bool nodeAvailable() { return ::access(kNode.c_str(), X_OK) == 0; }

#define KESTRO_REQUIRE_NODE()                                                  \
  do {                                                                         \
    if (!::kestro::testing::nodeAvailable()) GTEST_SKIP() << "node is not installed at /usr/bin/node"; \
  } while (false)

// The text items of a tool call's result, joined.
inline std::string textOf(const MCPResult& result) {
  const auto* call = std::get_if<MCPCallToolResult>(&result);
  if (call == nullptr) return "<not a tool-call result>";
  std::string joined;
  for (const MCPContent& item : call->content) joined += item.value;
  return joined;
}

inline MCPRequest callRequest(std::int64_t id, std::string tool, MCPArgumentObject arguments = {}) {
  return MCPRequest{id, MCPToolsCallParams{std::move(tool), std::move(arguments)}};
}

}  // namespace kestro::testing
