#pragma once
// Finds the sign-in (connect) link in a result of the integration service's tools, when the user
// has not connected the app a tool needs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::ComposioConnectLink {

// Key names that, standing just before a link, name it a sign-in link (lower-case):
// "redirect_url", "redirecturl", "redirect_uri", "connect_url", "connecturl", "connection_url",
// "auth_url", "authurl", "authorization_url", "authorizationurl", "activation_url",
// "activationurl".
const std::vector<std::string>& urlKeyNames();
// Markers of a sign-in path or query on the service's own host: "connect", "auth", "oauth", "/s/".
const std::vector<std::string>& connectPathMarkers();

// The first connect link of the result, or absent. Only tools whose name holds "COMPOSIO"
// (exact case) are looked at. Links are scanned in order ("https://" first: an "http://" link is
// taken only where no "https://" follows), each ending before a space, a quote, an angle bracket,
// ")", "]", "}", "," or a backslash, and kept when it has at least 11 characters and parses.
// A link passes when:
// - the result is the connection tool's ("COMPOSIO_MANAGE_CONNECTIONS"), the link is https, and
//   one of `urlKeyNames` stands in the 48 characters before it (whatever its host); elsewhere a
//   quoted key name proves nothing, since an executed tool's result may quote any text; or
// - its host holds "composio" and either begins with "connect." or its path and query hold one of
//   `connectPathMarkers`.
std::optional<std::string> extract(std::string_view toolName, std::string_view resultText);

}  // namespace kestro::ComposioConnectLink
