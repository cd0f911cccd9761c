#pragma once
// The text rules of waiting for an app connection: the polling constants, whether a
// connection-status result shows a toolkit's connection active, whether a result says the app is
// not connected or access was denied, and which toolkit a stalled task needs. Pure and total.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::ComposioConnectionWatch {

// The background watcher: polls every `pollInterval` seconds for the first `relaxAfter` seconds,
// then every `relaxedPollInterval`; gives up after `maxWait` seconds ("timed_out") or
// `maxConsecutiveErrors` failed calls in a row ("gave_up").
inline constexpr double pollInterval = 4;
inline constexpr double relaxedPollInterval = 10;
inline constexpr double relaxAfter = 60;
inline constexpr double maxWait = 480;
inline constexpr int maxConsecutiveErrors = 3;
// A running task waiting for the user to connect.
inline constexpr double inRunPollInterval = 3;
inline constexpr double inRunMaxWait = 90;

// Phrases of a result saying the app is not connected (lower-case, plain substrings).
const std::vector<std::string>& missingConnectionPhrases();
// Phrases of a result saying access was denied. "403" and "forbidden" are not among them: they
// are matched as a number and a word of their own (see `indicatesPermissionDenied`).
const std::vector<std::string>& permissionDeniedPhrases();

// The argument maps for "COMPOSIO_MANAGE_CONNECTIONS", in the order to try them: with a toolkit
// (trimmed, lower-cased, not empty) {"toolkit": slug} then {}; otherwise {} alone.
std::vector<std::map<std::string, std::string>> argumentLadder(const std::optional<std::string>& toolkit);

// Whether a connection-status result shows the toolkit's connection active: some mention of the
// toolkit has an active word ("active", "connected" as whole words, not inside a negative phrase
// such as "not connected") within 200 UTF-16 units and strictly nearer than any negative word
// ("inactive", "disconnected", "not connected", "initiated", "initializing", "pending",
// "expired", "failed", "error"). Case-insensitive.
bool isActive(std::string_view resultText, std::string_view toolkit);

// The result says access was denied: one of `permissionDeniedPhrases`, "403" as a number of its
// own (not inside a longer number or an id), or "forbidden" as a whole word.
bool indicatesPermissionDenied(std::string_view resultText);
// The result says the app is not connected: one of `missingConnectionPhrases`.
bool indicatesMissingConnection(std::string_view resultText);

// The toolkit a stall text names: a JSON member "toolkit" or "toolkit_slug", else the word
// toolkit followed by "=", ":" or spaces and a slug; at least two characters, never "auth",
// "oauth", "http" or "https". Lower-cased.
std::optional<std::string> toolkitSlug(std::string_view stallText);
// The toolkit a task's words name: the longest service marker standing as whole words in the task
// (equally long markers in their list order), as its toolkit alias or with spaces and dots
// removed.
std::optional<std::string> toolkitHint(std::string_view task);

}  // namespace kestro::ComposioConnectionWatch
