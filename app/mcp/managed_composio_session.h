#pragma once
// The account service's two connected-app endpoints, for a signed-in user who needs no service
// key of their own: the toolkit list (`ManagedComposioCatalog`) and the session mint
// (`ManagedComposioSession`), both with the account's bearer token, 8-second time-out.
//
// The token goes only to an address `accountServiceEndpoint` accepts (https, or http to this
// machine) and never follows a redirect (the one HttpClient scrubs it). Neither throws: the list
// answers nothing on any failure, the mint a typed failure. Diagnostic lines go to the
// context's sink, beginning with "Composio: ". Main thread.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/account/account_service_endpoint.h"
#include "core/mcp/composio_session_error.h"

namespace kestro {

namespace ManagedComposioSession {

inline constexpr std::chrono::milliseconds kTimeout{8000};

// The session's MCP URL, or why there is none.
using Outcome = std::variant<std::string, ManagedComposioFailure>;

// Signed out: notSignedIn without any request. The user id is not sent; the service picks it.
QCoro::Task<Outcome> createSessionOutcome(AccountServiceContext context, std::vector<std::string> toolkits);

}  // namespace ManagedComposioSession

namespace ManagedComposioCatalog {

// The toolkits as the service lists them (possibly none); absent when signed out or on any
// failure (no request when signed out).
QCoro::Task<std::optional<std::vector<ComposioToolkit>>> listToolkits(AccountServiceContext context, int limit);

}  // namespace ManagedComposioCatalog

}  // namespace kestro
