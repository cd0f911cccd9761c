#pragma once
// Percent-encoding of URL parts (RFC 3986). Core code has no URL type; the few addresses it
// builds (mail links, file addresses) encode their parts here, and file addresses are read back.

#include <optional>
#include <string>
#include <string_view>

namespace kestro {

// Every byte of the UTF-8 text becomes "%XX" (upper-case hex) except the unreserved characters
// (A-Z, a-z, 0-9, "-", ".", "_", "~") and the ASCII characters listed in `alsoAllowed`.
std::string percentEncoded(std::string_view text, std::string_view alsoAllowed = {});

// Every "%XX" (either case) as its byte; absent when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace kestro
