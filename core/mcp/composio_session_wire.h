#pragma once
// The wire formats of minting integration-service sessions and listing toolkits, both with the
// user's own service key (the service's REST API) and through the account service (its
// envelope {"success", "data", "error"}). Building request bodies and reading replies only; the
// exchanges themselves are the app's. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/mcp/composio_session_error.h"

namespace kestro::ComposioSessionWire {

// ---- The service's REST API, with the user's key ("x-api-key")

inline constexpr std::string_view sessionPath = "/api/v3.1/tool_router/session";
inline constexpr std::string_view toolkitsPath = "/api/v3/toolkits";

// {"manage_connections":{"enable":true},"multi_account":{"enable":true,"max_accounts_per_toolkit":5},
//  "toolkits":{"enable":[...]},"user_id":...}; "toolkits" only for a non-empty list.
std::string sessionBody(const std::string& userId, const std::vector<std::string>& toolkits);
// The text of "mcp"."url" of a session reply; absent when the body is not such an object.
// Whether the text forms a URL is the caller's to check.
std::optional<std::string> sessionURL(std::string_view body);
// The toolkits of a list reply, in its order: items with a blank slug are skipped, the slug is
// trimmed, a missing name is the slug, a missing "meta"."description" is empty. Absent when the
// reply is not an object whose "items" is a list of objects only.
std::optional<std::vector<ComposioToolkit>> toolkits(std::string_view body);

// ---- The account service, with the account's bearer token

inline constexpr std::string_view managedSessionPath = "/api/composio/session";
inline constexpr std::string_view managedToolkitsPath = "/api/composio/toolkits";

// {"toolkits":[...]}, the member present also for an empty list.
std::string managedSessionBody(const std::vector<std::string>& toolkits);

// Replies are read strictly: "success" must be a boolean; "data" and "error" may be absent or
// null; inside "data" every required member must be there with its kind. Unknown members are
// ignored. A reply that does not fit is a sentence saying why.
struct ManagedSessionReply {
  bool success = false;
  std::optional<std::string> mcpURL;  // present exactly when "data" is
  std::optional<std::string> error;
};
std::variant<ManagedSessionReply, std::string> decodeManagedSession(std::string_view body);

struct ManagedCatalogReply {
  bool success = false;
  std::optional<std::vector<ComposioToolkit>> toolkits;  // present exactly when "data" is
  std::optional<std::string> error;
};
std::variant<ManagedCatalogReply, std::string> decodeManagedCatalog(std::string_view body);

// The failure for a refused mint: 401 notSignedIn, 403 blocked, 429 monthlyCap (code
// "monthly_cap" exactly) or rateLimited, 503 serverUnconfigured, anything else unreachable.
ManagedComposioFailure failure(int status, const std::optional<std::string>& code);

}  // namespace kestro::ComposioSessionWire
