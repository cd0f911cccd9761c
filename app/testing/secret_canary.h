#pragma once
// Secrets that tests hand to clients to prove they never come back: each holds `kCanaryMarker`,
// a text nothing else in Kestro or its tests writes, so that one search for the marker finds every
// leak, whatever form the secret took. Every TempHome looks for the marker in each file it holds
// before it is removed, and fails the running test when it finds one (temp_home.h).

#include <string>
#include <string_view>

namespace kestro::testing {

inline constexpr std::string_view kCanaryMarker = "zq7canary";

// A canary made of letters and digits only (so that JSON and percent encoding leave it as it is),
// without the shape of any provider's key (so that only masking by value can catch it).
inline std::string canarySecret(std::string_view label) {
  return std::string(kCanaryMarker) + std::string(label) + "K9x2Wv4";
}

inline bool holdsCanary(std::string_view text) { return text.find(kCanaryMarker) != std::string_view::npos; }

}  // namespace kestro::testing
