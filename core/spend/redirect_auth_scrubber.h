#pragma once
// Keeps credentials from following an HTTP redirect. Every HTTP client of Kestro follows
// redirects by hand and sends each new hop only with the headers `scrub` leaves; the same rule
// (`isCredentialHeader`) also decides whether a request carries a credential at all.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestro {

class RedirectAuthScrubber {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // A copy of the headers without every credential-like one; order, values and every other
  // header are kept. Applied the same way whether a hop stays on the host or changes host or
  // scheme.
  static Headers scrub(const Headers& headers);

  // True for a header that can carry a credential: the names of `strippedHeaders`, "cookie"
  // and "proxy-authorization" exactly, and any name containing "authorization", "api-key",
  // "apikey", "api_key", "token", "secret" or "session". Letter case is ignored.
  static bool isCredentialHeader(std::string_view name);

  // The three names removed by exact (caseless) name, in this order.
  static const std::array<std::string_view, 3>& strippedHeaders();
};

}  // namespace kestro
