#pragma once
// The modifier keys that can serve as the wake key, as the settings model stores the user's pick,
// with their key codes, titles and hint. (The wake monitor itself listens to either Alt key
// whatever is stored here.)
//
// Key codes are the wake monitor's virtual codes for the modifier keys, the same on every
// desktop: 58 left Option, 61 right Option, 59 left Control, 62 right Control. The key-tap
// backend maps the window system's keys onto them.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace kestro {

enum class TapWakeKey : std::uint8_t { eitherOption, rightOption, leftOption, control };
inline constexpr std::array<TapWakeKey, 4> kAllTapWakeKeys{TapWakeKey::eitherOption, TapWakeKey::rightOption,
                                                           TapWakeKey::leftOption, TapWakeKey::control};

namespace WakeKeyCode {
inline constexpr std::uint16_t leftOption = 58;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t leftControl = 59;
inline constexpr std::uint16_t rightControl = 62;
}  // namespace WakeKeyCode

// Exact: "eitherOption", "rightOption", "leftOption", "control".
std::optional<TapWakeKey> tapWakeKeyFromRaw(std::string_view raw);
std::string_view rawValue(TapWakeKey key);
// The identifier is the raw value.
inline std::string_view id(TapWakeKey key) { return rawValue(key); }

// {58, 61}, {61}, {58}, {59}: `control` is the left Control key only.
const std::set<std::uint16_t>& keyCodes(TapWakeKey key);
bool matches(TapWakeKey key, std::uint16_t keyCode);
// "Alt — left or right", "Right Alt", "Left Alt", "Ctrl".
std::string_view title(TapWakeKey key);
bool isOption(TapWakeKey key);
// The same for every key: "double-tap Alt to start, triple-tap to end".
std::string_view tapWakeHint(TapWakeKey key);

}  // namespace kestro
