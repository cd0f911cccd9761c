#pragma once
// Standard base64 (RFC 4648, with padding) for the core, which cannot use Qt's.

#include <optional>
#include <string>
#include <string_view>

namespace kestro::encoding {

std::string base64Encode(std::string_view bytes);
// Absent on any character outside the alphabet or a bad length; white space is not accepted.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace kestro::encoding
