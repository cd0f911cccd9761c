/*
 * Turns wake gestures into their raw names and back; the reverse lookup goes through the forward
 * one, so the two directions cannot disagree.
 */
#include "core/voice/wake_gesture.h"

namespace kestro {

std::string_view rawValue(WakeGesture gesture) {
  switch (gesture) {
    case WakeGesture::optionSingle: return "optionSingle";
    case WakeGesture::optionDouble: return "optionDouble";
    case WakeGesture::optionTriple: return "optionTriple";
    case WakeGesture::controlDouble: return "controlDouble";
  }
  // Reached only by a value outside the four enumerators.
  return "optionSingle";
}

std::optional<WakeGesture> wakeGestureFromRaw(std::string_view raw) {
  for (WakeGesture gesture : kAllWakeGestures)
    if (rawValue(gesture) == raw) return gesture;
  return std::nullopt;
}

}  // namespace kestro
