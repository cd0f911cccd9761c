#pragma once
// The keymap of the keyboard Kestro makes up on a Wayland desktop that lets a client add one (the
// virtual keyboard protocol): one key for each keysym it has needed, so that any character types
// whatever the user's own layout is. The compositor and the focused application read the keymap
// in XKB's text format, and the keys are sent as evdev key codes (an XKB keycode less 8).
//
// The modifiers, the editing and moving keys stand first, with the same codes in every keymap;
// other keysyms are added as they are needed. X11 clients (on XWayland) see only keycodes up to
// 255: when the keymap is full it is made again from the standing keys and the new one.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestro::platform {

class VirtualKeymap {
 public:
  VirtualKeymap();

  struct Key {
    std::uint32_t code = 0;      // evdev key code
    bool keymapChanged = false;  // the keymap must be sent again before the key
  };
  // The key that types the keysym, added to the keymap when it has none yet.
  Key keyFor(std::uint32_t keysym);
  // The keymap in XKB's text format.
  std::string text() const;
  std::size_t size() const { return keysyms_.size(); }

  // XKB keycode 8 is evdev code 0, which is no key: keys start at evdev code 1.
  static constexpr std::size_t maxKeys = 255 - 8;

 private:
  std::vector<std::uint32_t> keysyms_;
  std::size_t standing_ = 0;
};

// The keysym that types a code point as a key would (the layout's name for it where XKB has one,
// else its Unicode keysym); Tab, line feed and carriage return are the Tab and Return keys.
std::uint32_t keysymForCodePoint(char32_t codePoint);

// A key with the modifiers `modifiers` names (input_monitor.h's bits) held around it: going down,
// the modifiers go down first, then the key; going up, the key goes up first, then the modifiers
// in the other order. `press` sends one key; true when every one went.
bool pressWithModifiers(std::uint32_t keySym, bool down, std::uint32_t modifiers,
                        const std::function<bool(std::uint32_t keySym, bool down)>& press);

}  // namespace kestro::platform
