#pragma once
// Reads what the Shortcuts command-line tool prints for "list": one name per line.

#include <string>
#include <string_view>
#include <vector>

namespace kestro::ShortcutsListing {

// The names in output order, each trimmed; blank lines dropped; neither sorted nor de-duplicated.
// Output that is not UTF-8 gives no names.
std::vector<std::string> parse(std::string_view output);

}  // namespace kestro::ShortcutsListing
