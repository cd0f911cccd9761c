#pragma once
// Finds the MCP servers the user already set up in Cursor ("~/.cursor/mcp.json") and Claude
// Desktop ("$XDG_CONFIG_HOME/Claude/claude_desktop_config.json"), keeps those not configured yet,
// and merges the chosen ones into the configuration. Everything imported arrives switched off
// and without a scope. Credentials never reach the configuration file: the values of
// credential headers (`isSecretHeaderName`) and of environment variables whose name holds
// TOKEN, KEY, SECRET or PASSWORD move to the MCP secret store, and the file keeps the name with
// an empty value, which is filled in from the store when the server starts. Servers whose name
// or headers cannot be shown or sent safely are named for the sheet instead (`importRefusal`).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/mcp/mcp_secret_store.h"
#include "core/mcp/mcp_server_config.h"

namespace kestro::MCPConfigImporter {

struct Discovered {
  std::string serverID;
  MCPServerEntry entry;
  std::string sourceLabel;  // "Cursor", "Claude Desktop"
  friend bool operator==(const Discovered&, const Discovered&) = default;
};

using Entries = std::map<std::string, MCPServerEntry>;

struct Source {
  std::string label;
  std::filesystem::path file;
};
// The two sources in order; `xdgConfigHome` empty means "~/.config".
std::vector<Source> sources(const std::filesystem::path& home, const std::filesystem::path& xdgConfigHome);

// The "mcpServers" of another application's file: remote entries from a string "url" (with
// string "headers"), command entries from a string "command" (with "args" and "env"); every
// entry disabled and without a scope. Anything unreadable gives nothing.
Entries parseLeniently(std::string_view bytes);

// The part of `discovered` whose id, URL and command line (command and arguments) are all new.
Entries newEntries(const Entries& discovered, const MCPServerConfig& existing);

// The longest server id taken: what the settings window's server row shows whole (beside its
// transport and status) at the window's narrowest.
inline constexpr std::size_t maxServerIDCharacters = 40;

// Why a server of another application is not imported, as the import sheet says it ("its name
// holds control or direction characters", "its name is longer than 40 characters", "a header
// holds a line break"); none when it may be imported. A name that could reorder or break the
// lines it is shown in, one cut off in the window, and a header line that would end early and
// add lines of its own are refused, not cleaned: a cleaned name could meet another server's.
std::optional<std::string> importRefusal(const std::string& serverID, const MCPServerEntry& entry);

struct Discovery {
  std::vector<Discovered> found;
  // One line per server refused: "Not imported from Cursor: “name” — its name holds …". The name
  // is shown without control or direction characters and cut to `maxServerIDCharacters`.
  std::vector<std::string> skipped;
};

// The new servers of every readable source, Cursor's first, each source's in id order; those
// `importRefusal` refuses are named in `skipped` instead.
Discovery discoverFromDisk(const MCPServerConfig& existing, const std::filesystem::path& home,
                           const std::filesystem::path& xdgConfigHome = {});

// The configuration with these entries added or put in place of the same ids (nothing written).
MCPServerConfig merge(const Entries& chosen, MCPServerConfig into);

// Environment names that hold a credential: upper-cased, they contain TOKEN, KEY, SECRET or
// PASSWORD.
bool isSecretEnvName(std::string_view name);

// Header names of a remote server that hold a credential. A server's key may travel under any
// name ("X-Custom-Auth", "Ocp-Apim-Subscription-Key"), so every configured header counts,
// except the content-negotiation and protocol headers that never carry one (Accept,
// Accept-Encoding, Accept-Language, Cache-Control, Content-Type, MCP-Protocol-Version,
// User-Agent). Letter case is ignored.
bool isSecretHeaderName(std::string_view name);

struct SecretsMoved {
  Entries entries;                          // with every credential value emptied
  std::vector<std::string> notSaved;        // "server: NAME" of credentials the store refused
};
// Moves every non-empty credential of these entries to `secrets` and empties it in the entry.
// A credential the store refused is emptied all the same (and named), never written to the file.
SecretsMoved moveSecrets(Entries entries, MCPSecretStore& secrets);

// Fills the empty credential values of an entry about to start from `secrets`; an empty
// credential header without a stored value is left out.
MCPServerEntry withStoredSecrets(const std::string& serverID, MCPServerEntry entry, MCPSecretStore& secrets);

}  // namespace kestro::MCPConfigImporter
