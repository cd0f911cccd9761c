#pragma once
// Which cloud application (toolkit of the integration service) the user's words name, so the
// assistant can offer to connect it. Pure functions; any thread; nothing fails.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/mcp/composio_session_error.h"

namespace kestro {

// What the session model keeps and shows.
struct ComposioAppSuggestion {
  std::string serverID;  // the integration server's id
  std::string slug;
  std::string name;
  std::string originalUserText;
  friend bool operator==(const ComposioAppSuggestion&, const ComposioAppSuggestion&) = default;
};

namespace ComposioAppSuggestionEngine {

// Words that on their own never identify an application ("mail", "calendar", "doc", ...).
const std::unordered_set<std::string>& genericTokens();
// The text's words, lower-cased, in order (repeats kept); a word of 4 characters or more ending
// in "s" but not "ss" loses the "s".
std::vector<std::string> tokens(std::string_view text);
// Every name word (tokens of 2 characters or more) in the text: 1000 per word plus their
// characters, unless the name is one generic word; else the slug (lower-cased, a plural "s"
// dropped; 4 characters or more, not generic) in the text: 1000 plus its length; else none.
std::optional<int> matchScore(const ComposioToolkit& toolkit, const std::unordered_set<std::string>& textTokens);
// The best-scoring toolkit whose lower-cased slug is not in `enabledSlugs` (lower-case slugs);
// the earlier one on equal scores; none when nothing scores.
std::optional<ComposioToolkit> suggest(std::string_view text, const std::vector<ComposioToolkit>& catalog,
                                       const std::set<std::string>& enabledSlugs);

}  // namespace ComposioAppSuggestionEngine
}  // namespace kestro
