#pragma once
// Internal to core/text: counting extended grapheme clusters without a break iterator, for
// texts of many megabytes (a tool result is counted on every agent step). The cluster rules of
// Unicode's text segmentation (GB3 to GB13) run over a table of each code point's grapheme
// property taken from ICU's own data, so the count is the one ICU's iterator gives; characterCount
// compares them in its tests and the fuzz target on every input.

#include <cstddef>
#include <optional>
#include <string_view>

namespace kestro::text::detail {

// The number of clusters, or absent when the text holds a character whose clustering these
// rules do not cover (conjunct rules some ICU versions add for Indic scripts); the caller then
// asks ICU.
std::optional<std::size_t> fastGraphemeCount(std::string_view s);

// ICU's break iterator's count (what characterCount answers when the above cannot), for the
// comparison in tests.
std::size_t icuGraphemeCount(std::string_view s);

}  // namespace kestro::text::detail
