#pragma once
// The clamp for a search tool's result-count argument (the file search's "limit").

#include <cstdint>
#include <string_view>

namespace kestro::SearchLimit {

inline constexpr std::int64_t min = 1;
inline constexpr std::int64_t max = 50;
inline constexpr std::int64_t fallback = 10;

// Trimmed base-10 integer with an optional sign, clamped to [min, max]; `fallback` for an
// empty text, anything else that is not such an integer, or a value beyond 64 bits.
std::int64_t parse(std::string_view text);

}  // namespace kestro::SearchLimit
