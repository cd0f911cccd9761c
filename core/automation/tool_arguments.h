#pragma once
// How the screen tools read their text arguments: whole decimal numbers for ids, indexes and
// counts, finite C-locale numbers for coordinates, repeat counts and the click kind.

#include <optional>
#include <string>
#include <string_view>

#include "core/tools/tool_call.h"

namespace kestro {

// The call's text argument under `key`, as given; absent when the call has none.
std::optional<std::string_view> argumentText(const ToolCall& call, std::string_view key);

// Trimmed of white space and line breaks, then one optional "+" or "-" and decimal digits only;
// absent for anything else (or a value beyond 64 bits).
std::optional<long long> parseWholeDecimal(std::optional<std::string_view> text);
// Trimmed, then the whole text read as a C-locale floating-point number ("1e2" is 100);
// absent for "120px", the empty text, infinities and not-a-number.
std::optional<double> parseFiniteNumber(std::optional<std::string_view> text);

// The repeat counts of screen_scroll (1...12) and press_key (1...10): a missing, empty or
// non-integer text is 1, anything else clamped.
int scrollSweepTimes(std::optional<std::string_view> text);
int pressKeyTimes(std::optional<std::string_view> text);

enum class ClickKind { Left, Right, Double };
std::string_view rawValue(ClickKind kind);
// "left", "right" or "double" exactly; anything else none.
std::optional<ClickKind> clickKindFromRaw(std::string_view raw);
// The click_type argument trimmed and lower-cased; missing or unknown is a left click.
ClickKind parseClickKind(std::optional<std::string_view> text);

}  // namespace kestro
