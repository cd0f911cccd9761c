#pragma once
// Does an ask need one of the user's connected cloud apps (reached through the integration
// service's tool router), which services does it name, and is it only a request to open a site?

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::ComposioIntent {

// The outside services an ask may name, lower-case, in their fixed order.
const std::vector<std::string>& serviceMarkers();
// Marker to the integration service's toolkit name, for markers whose toolkit is named otherwise.
const std::map<std::string, std::string>& toolkitAliases();
// Phrases that point at the user's own screen rather than at an outside app.
const std::vector<std::string>& onDeviceMarkers();
// The markers that name a document platform (a place a document goes to, not a source).
const std::vector<std::string>& destinationPlatformMarkers();

// The ask names an outside service that only a connected-app tool can reach.
bool requiresExternalApp(std::string_view ask);
// The toolkit names of the services the ask names (empty for screen, typing, document, navigation
// and local-media asks).
std::set<std::string> matchedServiceTokens(std::string_view ask);
// The ask names a service other than a document platform.
bool namesNonDestinationService(std::string_view ask);
// The ask only wants a named service opened ("hey, open Slack in a new tab please").
bool isBareNavigationAsk(std::string_view ask);
// The ask wants a site or app opened and then explained or toured.
bool isNavigateAndExplainAsk(std::string_view ask);
// The first tool name that contains "COMPOSIO_SEARCH_TOOLS".
std::optional<std::string> searchToolName(const std::vector<std::string>& toolNames);
// The search tool when the ask requires an outside app: callers force it as the first call.
std::optional<std::string> forcedSearchToolName(std::string_view userText,
                                                const std::vector<std::string>& toolNames);

}  // namespace kestro::ComposioIntent
