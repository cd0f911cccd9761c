#pragma once
// A server's text shortened for use inside an error sentence: credentials masked (redactForLog),
// trimmed, and cut to 117 characters plus "…" when it is longer than 120 characters (grapheme
// clusters).

#include <string>
#include <string_view>

namespace kestro::ErrorSnippet {

inline constexpr std::size_t capLength = 120;

std::string cap(std::string_view text);

}  // namespace kestro::ErrorSnippet
