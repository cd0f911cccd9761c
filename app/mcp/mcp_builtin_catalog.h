#pragma once
// The catalog of installable MCP servers that ships as "mcp-catalog.json" in the resources
// folder, decoded afresh on each call (for the settings window's catalog sheet, the session's
// server suggestions and the foreground-context suggestions).

#include <string>

#include "core/mcp/mcp_catalog.h"

namespace kestro::MCPBuiltinCatalog {

inline constexpr const char* fileName = "mcp-catalog.json";

// The shipped catalog. The file is part of Kestro: one that is missing or does not decode is a
// broken installation, said on standard error, and answers an empty catalog.
MCPCatalog load(const std::string& resourcesFolder);
MCPCatalog builtIn();  // from MCPLaunch::resourcesFolder()

}  // namespace kestro::MCPBuiltinCatalog
