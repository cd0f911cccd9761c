#pragma once
// Reading one stored message: its date and its text. The database keeps a date as a count from
// 2001-01-01 UTC, in seconds in older rows and in nanoseconds in newer ones. The text is in the
// `text` column, or, when that is blank, only inside the `attributedBody` archive; the archive's
// keyed form cannot be decoded here, so its longest printable run that is not one of the
// archive's own class names or keys is taken as the text.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::messages {

// Up to 1,000,000,000,000 the value counts seconds, above it nanoseconds. A value beyond about
// 126 years from 2001 is held at that bound (a damaged row must not overflow the clock).
std::chrono::system_clock::time_point messageDate(std::int64_t raw);

// The longest run of printable ASCII bytes (and line feeds) that is not a class token, trimmed;
// absent when none is left.
std::optional<std::string> scanPlainText(std::string_view bytes);

// After trimming: fewer than 4 characters, or beginning with "NS", "__k", "streamtyped" or "iI".
bool isLikelyClassToken(std::string_view text);

// The row's text: the `text` column trimmed; when that is blank, the archive (absent: no text)
// through scanPlainText.
std::optional<std::string> messageText(std::optional<std::string_view> textColumn,
                                       std::optional<std::string_view> attributedBody);

}  // namespace kestro::messages
