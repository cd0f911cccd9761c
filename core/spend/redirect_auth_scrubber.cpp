/*
 * Decides from a header's name whether it carries a credential, and copies a header list without
 * those that do. For each header, scrub asks the two-argument isCredentialHeader, which applies
 * the built-in name rules first and the request's own list second. Values are not examined, and no
 * state is kept between calls.
 */
#include "core/spend/redirect_auth_scrubber.h"

#include "core/text/text.h"

#include <algorithm>

namespace kestro {

namespace {

constexpr std::array<std::string_view, 3> kStripped{"Authorization", "x-api-key", "xi-api-key"};
// Compared with the whole lowercased name, so entries must be lowercase. As a fragment, "cookie"
// would also catch "Set-Cookie".
constexpr std::array<std::string_view, 2> kExactLower{"cookie", "proxy-authorization"};
// Searched for anywhere in the lowercased name, so these must be lowercase too: "X-Goog-ApiKey"
// becomes "x-goog-apikey" and matches "apikey".
constexpr std::array<std::string_view, 7> kFragments{
    "authorization", "api-key", "apikey", "api_key", "token", "secret", "session"};

}  // namespace

const std::array<std::string_view, 3>& RedirectAuthScrubber::strippedHeaders() {
  return kStripped;
}

bool RedirectAuthScrubber::isCredentialHeader(std::string_view name) {
  const std::string lower = text::asciiLower(name);
  for (std::string_view stripped : kStripped) {
    // kStripped keeps the casing that strippedHeaders hands out, so it is lowered here for the
    // comparison.
    if (lower == text::asciiLower(stripped)) return true;
  }
  for (std::string_view exact : kExactLower) {
    if (lower == exact) return true;
  }
  return std::any_of(kFragments.begin(), kFragments.end(),
                     [&](std::string_view fragment) { return text::contains(lower, fragment); });
}

bool RedirectAuthScrubber::isCredentialHeader(std::string_view name, const std::vector<std::string>& credentialHeaders) {
  if (isCredentialHeader(name)) return true;
  const std::string lower = text::asciiLower(name);
  // Listed names must match whole: listing "X-Custom-Auth" does not remove "X-Custom-Auth-Mode".
  return std::any_of(credentialHeaders.begin(), credentialHeaders.end(),
                     [&](const std::string& listed) { return text::asciiLower(listed) == lower; });
}

RedirectAuthScrubber::Headers RedirectAuthScrubber::scrub(const Headers& headers,
                                                          const std::vector<std::string>& credentialHeaders) {
  Headers kept;
  kept.reserve(headers.size());
  for (const auto& header : headers) {
    if (!isCredentialHeader(header.first, credentialHeaders)) kept.push_back(header);
  }
  return kept;
}

}  // namespace kestro
