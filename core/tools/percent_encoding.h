#pragma once
// Percent-encoding of URL parts (RFC 3986). Core code has no URL type; the few addresses it
// builds (mail links) encode their parts here.

#include <string>
#include <string_view>

namespace kestro {

// Every byte of the UTF-8 text becomes "%XX" (upper-case hex) except the unreserved characters
// (A-Z, a-z, 0-9, "-", ".", "_", "~") and the ASCII characters listed in `alsoAllowed`.
std::string percentEncoded(std::string_view text, std::string_view alsoAllowed = {});

}  // namespace kestro
