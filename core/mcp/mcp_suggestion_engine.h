#pragma once
// Which tool source to offer the user: a catalog MCP server when a reply admits it can't do
// something and the user's words call for one, or when the application or web site in front of
// the user is one a catalog server is made for. Pure functions; any thread. Nothing here fails:
// unusable inputs simply suggest nothing.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/mcp_catalog.h"

namespace kestro {

// Maximal runs of letters and digits (Unicode properties; a combining mark stays with the letter
// before it), every other character separating. Shared by both suggestion engines.
std::vector<std::string> suggestionWords(std::string_view text);
// The text lower-cased (ASCII by bytes, anything else by full Unicode case mapping).
std::string suggestionLowered(std::string_view text);
// The characters of a word: a combining mark belongs to the letter before it.
std::size_t suggestionCharacters(std::string_view word);

namespace MCPSuggestionEngine {

// A catalog server matched by the frontmost application or site.
struct ContextMatch {
  MCPCatalogServer server;
  std::string triggerKey;    // "domain:" + the normalised trigger domain, or "app:" + the bundle id
  std::string contextLabel;  // the site's display name, or the application's name
  friend bool operator==(const ContextMatch&, const ContextMatch&) = default;
};

// Words never used as server tokens.
const std::set<std::string>& stopWords();
// The reply, lower-cased, holds one of the admission phrases ("i can't", "i cannot", ...; ASCII
// apostrophes only).
bool indicatesInability(std::string_view reply);
// Trimmed, lower-cased, one leading "www." removed.
std::string normalizeHost(std::string_view host);
// The catalog server (not among `enabledServerIDs`) whose name and description words (4
// characters or more, no stop words, each once) occur most often in the lower-cased text as
// substrings; the earlier one on equal scores; none when nothing scores.
std::optional<MCPCatalogServer> suggest(std::string_view userText, const MCPCatalog& catalog,
                                        const std::set<std::string>& enabledServerIDs);
// A domain match (the host equal to a trigger domain or a sub-domain of it) wins over a bundle id
// match (exact); servers among `connectedServerIDs` are skipped; the first match in catalog order.
std::optional<ContextMatch> suggestByContext(const std::optional<std::string>& bundleID,
                                             const std::optional<std::string>& domain,
                                             const std::optional<std::string>& appName, const MCPCatalog& catalog,
                                             const std::set<std::string>& connectedServerIDs);

}  // namespace MCPSuggestionEngine
}  // namespace kestro
