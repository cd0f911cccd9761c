#pragma once
// Where Kestro's own read-only files are (prompt texts, skills, the built-in MCP catalog, the
// programs it ships): $KESTRO_RESOURCES_DIR when set and not empty, otherwise the resources folder
// of the source tree Kestro was built from, which is what development builds run from.

#include <filesystem>

namespace kestro {

std::filesystem::path resourcesFolder();

}  // namespace kestro
