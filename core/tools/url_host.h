#pragma once
// The host of a URL text, read by the generic syntax of RFC 3986 (scheme, "//" authority,
// optional user information and port). The core library has no URL type of its own; this is
// the one place that reads a host out of an address.

#include <optional>
#include <string>
#include <string_view>

namespace kestro {

// Absent when the text is not a URL reference (spaces, control characters, characters that
// never appear unescaped in a URL, a bad percent escape, a bad scheme or port) or when it has
// no authority part (a mail link, a bare path). An authority with no host gives "". An IP
// literal's brackets are removed. The host is returned as written (no case change).
std::optional<std::string> urlHost(std::string_view url);

}  // namespace kestro
