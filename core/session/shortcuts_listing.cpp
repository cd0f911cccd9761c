#include "core/session/shortcuts_listing.h"

#include "core/text/text.h"

namespace kestro::ShortcutsListing {

std::vector<std::string> parse(std::string_view output) {
  std::vector<std::string> names;
  if (!text::isValidUtf8(output)) return names;
  for (const std::string& piece : text::split(output, '\n')) {
    std::string name = text::trimmed(piece);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace kestro::ShortcutsListing
