#include "core/mcp/composio_session_auto_heal.h"

#include "core/text/text.h"

namespace kestro::ComposioSessionAutoHeal {

bool isAuthFailure(std::string_view text) {
  const std::string trimmed = text::trimmed(text);
  return !trimmed.empty() && trimmed.find("HTTP 401") != std::string::npos;
}

bool isRpcAuthFailure(const MCPRpcError& error) { return error.code == 401 || isAuthFailure(error.message); }

std::string appendRefreshHint(std::string_view text) {
  std::string trimmed = text::trimmed(text);
  if (trimmed.empty()) return std::string(refreshHint);
  if (trimmed.find(refreshHint) != std::string::npos) return trimmed;
  return trimmed + " " + std::string(refreshHint);
}

}  // namespace kestro::ComposioSessionAutoHeal
