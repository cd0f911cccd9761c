#include "core/mcp/mcp_server_form.h"

#include "core/text/text.h"
#include "core/tools/tool_call.h"
#include "core/tools/tool_execution_gate.h"

namespace kestro::MCPServerForm {
namespace {

constexpr std::string_view kApiKeyHeader = "x-api-key";

std::optional<MCPServerScope> savedScope(ScopeChoice choice, MCPTransportKind transport) {
  switch (choice) {
    case ScopeChoice::readOnly: return MCPServerScope::readOnly;
    case ScopeChoice::mutatesUser: return MCPServerScope::mutatesUser;
    case ScopeChoice::network: return MCPServerScope::network;
    case ScopeChoice::unspecified: break;
  }
  // A remote server without a stated scope sends data out.
  if (transport == MCPTransportKind::http) return MCPServerScope::network;
  return std::nullopt;
}

std::optional<MCPServerScope> scopeOf(ScopeChoice choice) {
  return choice == ScopeChoice::unspecified ? std::nullopt : savedScope(choice, MCPTransportKind::stdio);
}

}  // namespace

std::vector<std::string> splitArgs(std::string_view argsText) {
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start <= argsText.size()) {
    const std::size_t space = argsText.find(' ', start);
    const std::size_t end = space == std::string_view::npos ? argsText.size() : space;
    if (end > start) args.emplace_back(argsText.substr(start, end - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return args;
}

bool isValid(const Fields& fields) {
  if (text::trimmedWhitespace(fields.id).empty()) return false;
  if (fields.transport == MCPTransportKind::stdio) return !text::trimmedWhitespace(fields.command).empty();
  return text::lowercased(fields.url).starts_with("https://");
}

Fields fieldsFor(const std::string& id, const MCPServerEntry& entry) {
  Fields fields;
  fields.id = id;
  fields.transport = entry.url ? MCPTransportKind::http : MCPTransportKind::stdio;
  fields.command = entry.command.value_or("");
  for (std::size_t i = 0; i < entry.args.size(); ++i) {
    if (i) fields.argsText += ' ';
    fields.argsText += entry.args[i];
  }
  fields.url = entry.url.value_or("");
  if (!entry.apiKeyHeader || entry.apiKeyHeader->empty()) {
    fields.auth = AuthChoice::bearer;
  } else {
    fields.auth = *entry.apiKeyHeader == kApiKeyHeader ? AuthChoice::apiKey : AuthChoice::otherHeader;
  }
  if (!entry.scope) {
    fields.scope = ScopeChoice::unspecified;
  } else {
    switch (*entry.scope) {
      case MCPServerScope::readOnly: fields.scope = ScopeChoice::readOnly; break;
      case MCPServerScope::mutatesUser: fields.scope = ScopeChoice::mutatesUser; break;
      case MCPServerScope::network: fields.scope = ScopeChoice::network; break;
    }
  }
  return fields;
}

MCPServerEntry buildEntry(const Fields& fields, const std::optional<MCPServerEntry>& edited) {
  MCPServerEntry entry;
  if (fields.transport == MCPTransportKind::stdio) {
    entry.command = text::trimmedWhitespace(fields.command);
    entry.args = splitArgs(fields.argsText);
  } else {
    entry.url = text::trimmedWhitespace(fields.url);
    if (fields.auth == AuthChoice::apiKey) {
      entry.apiKeyHeader = std::string(kApiKeyHeader);
    } else if (fields.auth == AuthChoice::otherHeader && edited && edited->apiKeyHeader) {
      entry.apiKeyHeader = edited->apiKeyHeader;
    }
    if (edited) entry.composio = edited->composio;
  }
  entry.scope = savedScope(fields.scope, fields.transport);
  if (edited) {
    // The form has no fields for these: an edit must not drop credentials an import brought in.
    entry.env = edited->env;
    entry.headers = edited->headers;
    entry.enabled = edited->enabled;
  }
  return entry;
}

std::optional<std::string> tokenToSave(const Fields& fields) {
  if (fields.token.empty()) return std::nullopt;
  return fields.token;
}

bool asksFirst(std::optional<MCPServerScope> scope, bool eagerActions, bool alwaysConfirmActions) {
  const ToolCall call;
  return ToolExecutionGate::shouldConfirm(call, riskClass(scope, MCPTrustPolicy::trustAllMCP), alwaysConfirmActions,
                                  eagerActions);
}

std::string scopeText(std::optional<MCPServerScope> scope, bool eagerActions, bool alwaysConfirmActions) {
  std::string label = "Unspecified scope";
  if (scope) {
    switch (*scope) {
      case MCPServerScope::readOnly: label = "Read-only"; break;
      case MCPServerScope::mutatesUser: label = "Can change things"; break;
      case MCPServerScope::network: label = "Sends data out"; break;
    }
  }
  if (asksFirst(scope, eagerActions, alwaysConfirmActions)) return label + " · asks first";
  if (scope == MCPServerScope::readOnly) return label + " · runs automatically";
  return label + " · runs without asking";
}

std::string scopeChoiceLabel(ScopeChoice choice, bool eagerActions, bool alwaysConfirmActions) {
  const bool asks = asksFirst(scopeOf(choice), eagerActions, alwaysConfirmActions);
  switch (choice) {
    case ScopeChoice::unspecified: return asks ? "Ask first (default)" : "Unspecified (default)";
    case ScopeChoice::readOnly: return asks ? "Read-only (ask)" : "Read-only (auto-run)";
    case ScopeChoice::mutatesUser: return asks ? "Changes things (ask)" : "Changes things";
    case ScopeChoice::network: return asks ? "Network (ask)" : "Network";
  }
  return {};
}

std::string scopeCaption(bool eagerActions, bool alwaysConfirmActions) {
  // In the words of the rows' trust lines, never the configuration's own ("read_only").
  const std::string start = "A server starts as soon as you switch it on. ";
  if (alwaysConfirmActions) {
    return start + "Every server\u2019s tools ask first while \u201CAlways voice-confirm before acting\u201D is on.";
  }
  const std::string readOnly = "Read-only servers run on their own; servers that can change things or send data out, "
                               "and those whose trust isn\u2019t set, ";
  if (eagerActions) return start + readOnly + "run without asking unless \u201CAlways voice-confirm before acting\u201D is on.";
  return start + readOnly + "ask first.";
}

}  // namespace kestro::MCPServerForm
