/*
 * Sends posted moves and warps through record(), which refuses, notes, places and calls back in
 * that order.
 */
#include "platform/sim/sim_pointer.h"

namespace kestro::platform {

bool SimPointer::isButtonDown(int button) {
  // Buttons 0 to 2 exist; other numbers read as up and are ignored when set.
  if (button < 0 || button >= static_cast<int>(buttons_.size())) return false;
  return buttons_[static_cast<std::size_t>(button)];
}

void SimPointer::setButtonDown(int button, bool down) {
  if (button < 0 || button >= static_cast<int>(buttons_.size())) return;
  buttons_[static_cast<std::size_t>(button)] = down;
}

bool SimPointer::record(Point to, bool warped) {
  if (!canMove()) return false;
  moves_.push_back({to, warped});
  if (movesTakeEffect_) position_ = to;
  // Runs last, so a position set by the callback stays.
  if (onMove_) onMove_(moves_.size());
  return true;
}

bool SimPointer::postMove(Point to) {
  if (postingFails_) return false;
  return record(to, false);
}

bool SimPointer::warp(Point to) { return record(to, true); }

}  // namespace kestro::platform
