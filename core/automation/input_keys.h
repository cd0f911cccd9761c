#pragma once
// What the input engines post: the X keysym of each key press_key can press and of the zoom
// shortcuts (Ctrl with minus, equal and 0), the scroll plan as wheel steps, and the engines'
// words and refusals.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/geometry/geometry.h"
#include "core/guides/scroll_plan.h"
#include "core/tools/key_press_command.h"

namespace kestro::InputKeys {

std::uint32_t keySym(KeyPressCommand key);
std::uint32_t zoomKeySym(ZoomCommand command);
// "out", "in", "to actual size".
std::string_view zoomWord(ZoomCommand command);

// One plan as wheel events: `ticks` events of `delta` lines each (the sign opposite to the
// plan's: scrolling down turns the wheel toward the user), then what is left of the lines.
struct WheelSteps {
  int stepSize = 0;  // lines per event, |lines| / ticks
  int delta = 0;     // signed lines per event
};
WheelSteps wheelSteps(const ScrollPlan& plan);
// The lines still to post after `eventsPosted` events (never negative).
int remainderAfter(const ScrollPlan& plan, int eventsPosted);
// "up", "down", "left" or "right".
std::string_view directionWord(const ScrollPlan& plan);

// "Clicked at 512,300.", "Right-clicked at …", "Double-clicked at …" (coordinates cut toward
// zero), and the refusal when no click could be posted.
std::string clickedSentence(std::string_view kind, Point at);
std::string clickFailedSentence(Point at);
std::string scrollFailedSentence(Point at);
std::string keyFailedSentence(KeyPressCommand key);
std::string zoomFailedSentence(ZoomCommand command);
// Synthetic input cannot be posted in this session: "Kestro can't <what>: <reason>."
std::string unavailableSentence(std::string_view what, std::string_view reason);

inline constexpr std::string_view clickMidDrag = "Can't click while a mouse button is held — the user is mid-drag.";
inline constexpr std::string_view scrollMidDrag = "Can't scroll while a mouse button is held — the user is mid-drag.";
// The action was cancelled (a new request, the end of the session) before it was done.
inline constexpr std::string_view cancelled = "Stopped: the request was cancelled before this finished.";

}  // namespace kestro::InputKeys
