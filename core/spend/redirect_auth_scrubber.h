#pragma once
// Keeps credentials from following an HTTP redirect. Every HTTP client of Kestro follows
// redirects by hand and sends each new hop only with the headers `scrub` leaves; the same rule
// (`isCredentialHeader`) also decides whether a request carries a credential at all.
//
// A header name alone cannot tell every credential: an MCP server's key may travel under any
// name its configuration gives ("X-Custom-Auth", "Ocp-Apim-Subscription-Key"). A request
// therefore names its own credential headers as well, and `scrub` removes those too.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestro {

class RedirectAuthScrubber {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // A copy of the headers without every credential-like one and without every header named in
  // `credentialHeaders` (the request's own list, letter case ignored); order, values and every
  // other header are kept. Applied the same way whether a hop stays on the host or changes host
  // or scheme.
  static Headers scrub(const Headers& headers, const std::vector<std::string>& credentialHeaders = {});

  // True for a header that can carry a credential: the names of `strippedHeaders`, "cookie"
  // and "proxy-authorization" exactly, and any name containing "authorization", "api-key",
  // "apikey", "api_key", "token", "secret" or "session". Letter case is ignored.
  static bool isCredentialHeader(std::string_view name);
  // The same, or a name in the request's own list of credential headers (letter case ignored).
  static bool isCredentialHeader(std::string_view name, const std::vector<std::string>& credentialHeaders);

  // The three names removed by exact (caseless) name, in this order.
  static const std::array<std::string_view, 3>& strippedHeaders();
};

}  // namespace kestro
