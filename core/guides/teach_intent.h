#pragma once
// Asks to be shown rather than served: "where is the export button", "how do I crop this". A teach
// ask gets the teaching prompt block and the show-and-tell tools instead of acting for the user.

#include <string_view>

namespace kestro::TeachIntent {

// The user asks how or where to do something rather than asking for it to be done. An ask that
// also says "do it for me" (and the like) is not a teach ask, whatever else it holds.
bool isTeachAsk(std::string_view text);
// A teach ask about something in an interface on screen (a button, a menu, a layer, ...).
bool isScreenTeachAsk(std::string_view text);

// The prompt block of a teach turn: point and draw, never act.
extern const std::string_view guidance;
// The prompt block of an ask to mark something on screen.
extern const std::string_view annotateGuidance;

}  // namespace kestro::TeachIntent
