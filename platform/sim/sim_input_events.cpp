/*
 * Turns each post call into an Event with only the fields of its type filled in, and passes it to
 * record(), the one place that stamps and stores it. The failure switches are checked first, so a
 * refused event is neither stored nor seen by the hook.
 */
#include "platform/sim/sim_input_events.h"

namespace kestro::platform {

bool SimInputEvents::record(Event e) {
  if (unavailable_) return false;
  e.time = now_ ? now_() : 0;
  events_.push_back(e);
  // Runs after the push, so the first event reports 1 and the hook finds it in events().
  if (onPost_) onPost_(events_.size());
  return true;
}

bool SimInputEvents::postButton(int button, bool down, int clickState, Point at) {
  if (failButtons_) return false;
  Event e;
  e.type = Event::Type::Button;
  e.button = button;
  e.down = down;
  e.clickState = clickState;
  e.at = at;
  return record(e);
}

bool SimInputEvents::postScroll(int verticalLines, int horizontalLines) {
  if (failScrolls_) return false;
  Event e;
  e.type = Event::Type::Scroll;
  e.verticalLines = verticalLines;
  e.horizontalLines = horizontalLines;
  return record(e);
}

bool SimInputEvents::postKey(std::uint32_t keySym, bool down, std::uint32_t modifiers) {
  if (failKeys_) return false;
  Event e;
  e.type = Event::Type::Key;
  e.keySym = keySym;
  e.down = down;
  e.modifiers = modifiers;
  return record(e);
}

bool SimInputEvents::postText(std::string_view text) {
  if (failText_) return false;
  Event e;
  e.type = Event::Type::Text;
  e.text = std::string(text);
  return record(e);
}

}  // namespace kestro::platform
