#pragma once
// The file-name stem made from a document's title ("Quarterly Plan" -> "quarterly-plan").

#include <string>
#include <string_view>

namespace kestro::DocumentSlug {

inline constexpr std::string_view fallback = "kestro-document";

// Lower-cased; every space and every code point that is not a letter, a digit, "-" or "_"
// becomes one "-" (runs are kept); dashes trimmed from both ends; at most 48 characters;
// `fallback` when nothing is left.
std::string slug(std::string_view title);

}  // namespace kestro::DocumentSlug
