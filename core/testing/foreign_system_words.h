#pragma once
// For tests of texts a person reads: Kestro runs on the Linux desktop, so no such text may name
// another system's settings ("System Settings", "macOS") or the word "Mac". Header only.

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::testing {

// The first forbidden name in `text`, or nothing.
inline std::optional<std::string> foreignSystemWord(std::string_view text) {
  for (const char* phrase : {"System Settings", "macOS"})
    if (text.find(phrase) != std::string_view::npos) return std::string(phrase);
  auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t at = text.find("Mac"); at != std::string_view::npos; at = text.find("Mac", at + 1)) {
    const bool before = at > 0 && letter(text[at - 1]);
    const bool after = at + 3 < text.size() && letter(text[at + 3]);
    if (!before && !after) return std::string("Mac");
  }
  return std::nullopt;
}

}  // namespace kestro::testing
