#pragma once
// The rules of the MCP server form and of the servers section's texts: which form may be saved,
// how the arguments line splits, the entry a form builds (an edit keeps what the form does not
// show), and the scope texts, which follow what the tool gate will really do for the scope's risk
// under the current confirmation settings.
//
// Pure values; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/mcp_server_config.h"

namespace kestro::MCPServerForm {

enum class ScopeChoice : std::uint8_t { unspecified, readOnly, mutatesUser, network };
// `otherHeader` only appears for an edited entry whose key header is neither absent nor
// "x-api-key": it keeps that header name.
enum class AuthChoice : std::uint8_t { bearer, apiKey, otherHeader };

struct Fields {
  std::string id;
  MCPTransportKind transport = MCPTransportKind::stdio;
  std::string command;
  std::string argsText;
  std::string url;
  std::string token;
  ScopeChoice scope = ScopeChoice::unspecified;
  AuthChoice auth = AuthChoice::bearer;
  friend bool operator==(const Fields&, const Fields&) = default;
};

// Split at every U+0020, empty pieces dropped; no quoting, tabs stay inside arguments.
std::vector<std::string> splitArgs(std::string_view argsText);
// A name, and a command (local) or an address beginning "https://" in any letter case, untrimmed.
bool isValid(const Fields& fields);
// The fields an edit starts from (the token stays empty: a stored secret is never shown).
Fields fieldsFor(const std::string& id, const MCPServerEntry& entry);
// The entry the form saves; `edited` is the entry being edited (none when adding). An edit keeps
// the entry's environment, headers, connected-app block, enabled flag, and a custom key header
// while its Auth choice is left alone.
MCPServerEntry buildEntry(const Fields& fields, const std::optional<MCPServerEntry>& edited);
// The token handed on: as typed when not empty.
std::optional<std::string> tokenToSave(const Fields& fields);

// Whether the gate will ask before a tool of a server with this scope runs.
bool asksFirst(std::optional<MCPServerScope> scope, bool eagerActions, bool alwaysConfirmActions);
// "Read-only · runs automatically", "Can change things · asks first", "Sends data out · runs
// without asking", ...
std::string scopeText(std::optional<MCPServerScope> scope, bool eagerActions, bool alwaysConfirmActions);
// The Trust picker's label of a choice for a local server: "Changes things (ask)" only while the
// gate asks for it.
std::string scopeChoiceLabel(ScopeChoice choice, bool eagerActions, bool alwaysConfirmActions);
// The caption under the section.
std::string scopeCaption(bool eagerActions, bool alwaysConfirmActions);

}  // namespace kestro::MCPServerForm
