/*
 * Maps the stored wake key choice to its text, its key codes and the words shown for it. Matching
 * a key press goes through the same code sets that keyCodes returns, so the two can't disagree.
 */
#include "core/settings/tap_wake_key.h"

namespace kestro {

std::optional<TapWakeKey> tapWakeKeyFromRaw(std::string_view raw) {
  for (TapWakeKey key : kAllTapWakeKeys)
    if (rawValue(key) == raw) return key;
  return std::nullopt;
}

std::string_view rawValue(TapWakeKey key) {
  switch (key) {
    case TapWakeKey::eitherOption: return "eitherOption";
    case TapWakeKey::rightOption: return "rightOption";
    case TapWakeKey::leftOption: return "leftOption";
    case TapWakeKey::control: return "control";
  }
  return "eitherOption";
}

}  // namespace kestro

namespace kestro {

// The sets are built once, on the first call, and live until the program ends, so callers may keep
// the returned reference.
const std::set<std::uint16_t>& keyCodes(TapWakeKey key) {
  static const std::set<std::uint16_t> either{WakeKeyCode::leftOption, WakeKeyCode::rightOption};
  static const std::set<std::uint16_t> right{WakeKeyCode::rightOption};
  static const std::set<std::uint16_t> left{WakeKeyCode::leftOption};
  static const std::set<std::uint16_t> control{WakeKeyCode::leftControl};
  switch (key) {
    case TapWakeKey::eitherOption: return either;
    case TapWakeKey::rightOption: return right;
    case TapWakeKey::leftOption: return left;
    case TapWakeKey::control: return control;
  }
  return either;
}

// For eitherOption, 58 and 61 match; for control, 59 matches and 62 doesn't, because rightControl
// is in none of the sets.
bool matches(TapWakeKey key, std::uint16_t keyCode) { return keyCodes(key).contains(keyCode); }

std::string_view title(TapWakeKey key) {
  switch (key) {
    case TapWakeKey::eitherOption: return "Alt \u2014 left or right";
    case TapWakeKey::rightOption: return "Right Alt";
    case TapWakeKey::leftOption: return "Left Alt";
    case TapWakeKey::control: return "Ctrl";
  }
  return "";
}

// Defined by exclusion, so a new key that isn't an Option key has to be added here.
bool isOption(TapWakeKey key) { return key != TapWakeKey::control; }

std::string_view tapWakeHint(TapWakeKey) { return "double-tap Alt to start, triple-tap to end"; }

}  // namespace kestro
