/*
 * Keeps an ordered list of keysyms in which a key's position decides its code, and writes that
 * list out as an XKB keymap. keyFor finds or appends a keysym, and text renders the list as it
 * stands, so after a reported change the new text has to go out before the key does. The two free
 * functions hold no state.
 */
#include "platform/linux/virtual_keymap.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "platform/input_monitor.h"

namespace kestro::platform {

namespace {

// The modifiers first (their keys are named in the modifier map below), then the keys a typist
// and the key tools press by name.
constexpr std::array<std::uint32_t, 4> kModifierKeys = {XKB_KEY_Shift_L, XKB_KEY_Control_L, XKB_KEY_Alt_L,
                                                        XKB_KEY_Super_L};
// Same order as kModifierKeys: text() pairs the two arrays by index.
constexpr std::array<const char*, 4> kModifierNames = {"Shift", "Control", "Mod1", "Mod4"};
constexpr std::array<std::uint32_t, 16> kStandingKeys = {
    XKB_KEY_BackSpace, XKB_KEY_Return, XKB_KEY_Tab,   XKB_KEY_Escape, XKB_KEY_Delete, XKB_KEY_Home,
    XKB_KEY_End,       XKB_KEY_Prior,  XKB_KEY_Next,  XKB_KEY_Left,   XKB_KEY_Up,     XKB_KEY_Right,
    XKB_KEY_Down,      XKB_KEY_space,  XKB_KEY_minus, XKB_KEY_equal,
};

std::string keysymName(std::uint32_t keysym) {
  char name[64] = {};
  // A keysym without a name still fills its entry, so the keys after it keep their codes.
  if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0) return "NoSymbol";
  return name;
}

}  // namespace

VirtualKeymap::VirtualKeymap() {
  keysyms_.assign(kModifierKeys.begin(), kModifierKeys.end());
  keysyms_.insert(keysyms_.end(), kStandingKeys.begin(), kStandingKeys.end());
  // 4 modifiers and 16 other keys make 20, the length keyFor cuts back to.
  standing_ = keysyms_.size();
}

VirtualKeymap::Key VirtualKeymap::keyFor(std::uint32_t keysym) {
  const auto found = std::find(keysyms_.begin(), keysyms_.end(), keysym);
  if (found != keysyms_.end()) return {std::uint32_t(found - keysyms_.begin()) + 1, false};
  // At 247 keys the list shrinks to 20 and the new keysym gets code 21. Codes handed out earlier
  // for added keys no longer hold.
  if (keysyms_.size() >= maxKeys) keysyms_.resize(standing_);
  keysyms_.push_back(keysym);
  return {std::uint32_t(keysyms_.size()), true};
}

std::string VirtualKeymap::text() const {
  std::string keycodes, symbols;
  for (std::size_t i = 0; i < keysyms_.size(); ++i) {
    const std::string key = "<K" + std::to_string(i + 1) + ">";
    // Index 0 is evdev code 1 and XKB keycode 9; the last possible index, 246, gives keycode 255,
    // the declared maximum.
    keycodes += "    " + key + " = " + std::to_string(i + 9) + ";\n";
    symbols += "    key " + key + " { [ " + keysymName(keysyms_[i]) + " ] };\n";
  }
  for (std::size_t i = 0; i < kModifierKeys.size(); ++i)
    symbols += std::string("    modifier_map ") + kModifierNames[i] + " { <K" + std::to_string(i + 1) + "> };\n";
  return "xkb_keymap {\n"
         "  xkb_keycodes \"kestro\" {\n    minimum = 8;\n    maximum = 255;\n" +
         keycodes +
         "  };\n"
         "  xkb_types \"kestro\" { include \"complete\" };\n"
         "  xkb_compatibility \"kestro\" { include \"complete\" };\n"
         "  xkb_symbols \"kestro\" {\n" +
         symbols +
         "  };\n"
         "};\n";
}

std::uint32_t keysymForCodePoint(char32_t codePoint) {
  if (codePoint == U'\t') return XKB_KEY_Tab;
  if (codePoint == U'\n' || codePoint == U'\r') return XKB_KEY_Return;
  return xkb_utf32_to_keysym(codePoint);
}

bool pressWithModifiers(std::uint32_t keySym, bool down, std::uint32_t modifiers,
                        const std::function<bool(std::uint32_t keySym, bool down)>& press) {
  // The table's order is the order of pressing: Control+Shift+key goes down as Control, Shift, key
  // and comes up as key, Shift, Control.
  static constexpr std::pair<std::uint32_t, std::uint32_t> kModifierKeys[] = {
      {ControlModifier, XKB_KEY_Control_L},
      {ShiftModifier, XKB_KEY_Shift_L},
      {AltModifier, XKB_KEY_Alt_L},
      {SuperModifier, XKB_KEY_Super_L},
  };
  bool ok = true;
  if (down) {
    // press stands before `&& ok`, so a failed key doesn't stop the remaining ones from being
    // sent.
    for (const auto& [bit, sym] : kModifierKeys)
      if (modifiers & bit) ok = press(sym, true) && ok;
    return press(keySym, true) && ok;
  }
  ok = press(keySym, false);
  // Releases also go on after a failure, so that one failed key doesn't leave the other modifiers
  // held.
  for (auto it = std::rbegin(kModifierKeys); it != std::rend(kModifierKeys); ++it)
    if (modifiers & it->first) ok = press(it->second, false) && ok;
  return ok;
}

}  // namespace kestro::platform
