/*
 * Spots a refused session from an error's code or wording and adds the refresh hint to user-facing
 * text, working on trimmed copies so that stray white space never affects the result.
 */
#include "core/mcp/composio_session_auto_heal.h"

#include "core/text/text.h"

namespace kestro::ComposioSessionAutoHeal {

bool isAuthFailure(std::string_view text) {
  const std::string trimmed = text::trimmed(text);
  return !trimmed.empty() && trimmed.find("HTTP 401") != std::string::npos;
}

bool isRpcAuthFailure(const MCPRpcError& error) { return error.code == 401 || isAuthFailure(error.message); }

std::string appendRefreshHint(std::string_view text) {
  std::string out = text::trimmed(text);
  // Makes a repeated call harmless: the hint is not added twice.
  if (out.find(refreshHint) != std::string::npos) return out;
  if (!out.empty()) out += ' ';
  out += refreshHint;
  return out;
}

}  // namespace kestro::ComposioSessionAutoHeal
