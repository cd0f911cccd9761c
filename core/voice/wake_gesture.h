#pragma once
// The gestures the wake-key monitor reports to the rest of the application; the first-run
// walkthrough marks its practice steps with them.

#include <array>
#include <optional>
#include <string_view>

namespace kestro {

// Raw values are the case names.
enum class WakeGesture {
  optionSingle,   // every accepted press of the wake key
  optionDouble,   // a start gesture passed its cooldown
  optionTriple,   // an end gesture passed its cooldown
  controlDouble,  // a Control double tap toggled typing mode
};

inline constexpr std::array<WakeGesture, 4> kAllWakeGestures{WakeGesture::optionSingle, WakeGesture::optionDouble,
                                                             WakeGesture::optionTriple, WakeGesture::controlDouble};

std::string_view rawValue(WakeGesture gesture);
// Exact match of a raw value; anything else gives nothing.
std::optional<WakeGesture> wakeGestureFromRaw(std::string_view raw);

}  // namespace kestro
