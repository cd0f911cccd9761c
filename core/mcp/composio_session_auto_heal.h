#pragma once
// When the integration service's MCP session counts as refused (so the registry may mint a new
// one and retry), and the texts of that healing path.

#include "core/mcp/mcp_messages.h"

#include <string>
#include <string_view>

namespace kestro::ComposioSessionAutoHeal {

inline constexpr std::string_view refreshHint =
    "Try Settings \u2192 Integrations \u2192 Refresh Composio session.";
inline constexpr std::string_view missingAPIKeyMessage =
    "No Composio API key found. Add one in Settings \u2192 Integrations.";
inline constexpr std::string_view noSessionMessage =
    "Connected apps aren't set up yet. Sign in to Kestro, or use \u201CRefresh Composio session\u201D in "
    "Settings.";
inline constexpr std::string_view healExhaustedMessage =
    "Connected apps kept refusing a fresh session. Kestro stopped retrying so it doesn't use up your "
    "monthly allowance.";

// The text, trimmed of white space and line breaks, is not empty and holds "HTTP 401" (exact case).
bool isAuthFailure(std::string_view text);
// Code 401, or a message that is an auth failure.
bool isRpcAuthFailure(const MCPRpcError& error);
// The trimmed text, one space and the hint; the hint alone for a blank text; the trimmed text
// when it already holds the hint.
std::string appendRefreshHint(std::string_view text);

}  // namespace kestro::ComposioSessionAutoHeal
