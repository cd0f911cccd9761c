#pragma once
// The text rules every Office Open XML part Kestro writes shares: the declaration line and the
// escaping of text values.

#include <string>
#include <string_view>

namespace kestro::OfficeXml {

// The declaration and its one line feed that begin every part.
inline constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// "&", "<", ">" and the double quote replaced, in that order, and nothing else. Characters XML 1.0
// cannot hold at all (control characters other than tab, line feed and carriage return, U+FFFE,
// U+FFFF) are dropped: an office application refuses a whole package for one of them.
std::string escaped(std::string_view text);
void appendEscaped(std::string& out, std::string_view text);

}  // namespace kestro::OfficeXml
