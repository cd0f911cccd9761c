#pragma once
// Why a server may not be started with an environment variable set: the one check of the entry's
// environment, of the assignments env and a container are given, and of the keys an env file sets.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/mcp/mcp_command_validator.h"

namespace kestro::command_guard {

using Family = MCPEnvFamily;
using MCPCommandValidator::FileView;

std::optional<Family> refusedVariable(std::string_view key, std::string_view value, const FileView& view);

// The first key an env file (KEY=value lines, "export " and quotes allowed, "#" comments) sets
// that `refusedVariable` refuses, with its family.
std::optional<std::pair<std::string, Family>> refusedInEnvFile(std::string_view text, const FileView& view);

}  // namespace kestro::command_guard
