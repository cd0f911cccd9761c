/*
 * Joins the folder and the fixed file name, reads the whole file and decodes it, with one fallback
 * for both kinds of failure.
 */
#include "app/mcp/mcp_builtin_catalog.h"

#include <filesystem>
#include <iostream>

#include "app/mcp/mcp_launch.h"
#include "core/fs/atomic_file.h"

namespace kestro::MCPBuiltinCatalog {

MCPCatalog load(const std::string& resourcesFolder) {
  const std::filesystem::path path = std::filesystem::path(resourcesFolder) / fileName;
  const std::optional<std::string> bytes = fs::readFile(path);
  // An unreadable file skips decoding and leaves the catalog absent, just like bytes that fail to
  // decode.
  std::optional<MCPCatalog> catalog = bytes ? MCPCatalog::decode(*bytes) : std::nullopt;
  if (!catalog) {
    std::cerr << "MCP: the built-in catalog " << path.string() << " is missing or damaged." << std::endl;
    return {};
  }
  return std::move(*catalog);
}

MCPCatalog builtIn() { return load(MCPLaunch::resourcesFolder()); }

}  // namespace kestro::MCPBuiltinCatalog
