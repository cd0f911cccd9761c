#pragma once
// The mailto address that opens a draft in the default mail application (compose_email).

#include <optional>
#include <string>
#include <string_view>

namespace kestro {

namespace MailtoBuilder {

// "mailto:" + recipient, then "?subject=..." and "body=..." for the parts that are not empty
// (all three trimmed). Each is percent-encoded per RFC 6068: a space is "%20", a line feed
// "%0A", and "&", "=", "+", "?", "#" and "%" inside a subject or body are always escaped, so a
// text can never add a header of its own. Absent when the recipient begins with "//" (it
// would read as a host).
std::optional<std::string> build(std::string_view to, std::string_view subject,
                                 std::string_view body);

}  // namespace MailtoBuilder

}  // namespace kestro
