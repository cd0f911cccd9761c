#pragma once
// For tests of texts a person reads or hears: Kestro runs on the Linux desktop, so no such text
// may name another system, its keys or its places: the Option key and the key symbols ⌥ ⌃ ⌘
// (Alt, Ctrl and Super here), the menu bar (the desktop's tray), the Keychain (the keyring),
// "Mac" and "macOS" (this computer), System Settings (the desktop's settings), Finder (the file
// manager), Spotlight, and the notch and the island its panel hangs from (a PC has neither:
// Kestro's panel is at the top of the screen). Header only.

#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::testing {

namespace foreign_system_words_detail {

struct Word {
  std::string_view text;
  bool wholeWord;      // not inside a longer word ("Mac", not "Machine")
  bool anyLetterCase;  // "Menu bar" too
};

inline constexpr std::array<Word, 16> kWords{{
    {"Option key", true, true},
    {"Option", true, false},
    {"\u2325", false, false},  // ⌥
    {"\u2303", false, false},  // ⌃
    {"\u2318", false, false},  // ⌘
    {"menu bar", true, true},
    {"menu-bar", true, true},
    {"Keychain", true, true},
    {"Mac", true, false},
    {"macOS", true, true},
    {"System Settings", true, true},
    {"Finder", true, false},
    {"Spotlight", true, false},
    {"Touch ID", true, false},
    {"notch", true, true},
    {"island", true, true},
}};

inline bool letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

inline char folded(char c, bool fold) {
  return fold ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
}

inline bool matchesAt(std::string_view text, std::size_t at, const Word& word) {
  if (at + word.text.size() > text.size()) return false;
  for (std::size_t k = 0; k < word.text.size(); ++k)
    if (folded(text[at + k], word.anyLetterCase) != folded(word.text[k], word.anyLetterCase)) return false;
  if (!word.wholeWord) return true;
  const bool before = at > 0 && letter(text[at - 1]);
  const std::size_t end = at + word.text.size();
  const bool after = end < text.size() && letter(text[end]);
  return !before && !after;
}

}  // namespace foreign_system_words_detail

// The first forbidden name in `text` (as the list writes it), or nothing.
inline std::optional<std::string> foreignSystemWord(std::string_view text) {
  using namespace foreign_system_words_detail;
  for (const Word& word : kWords)
    for (std::size_t at = 0; at < text.size(); ++at)
      if (matchesAt(text, at, word)) return std::string(word.text);
  return std::nullopt;
}

}  // namespace kestro::testing
