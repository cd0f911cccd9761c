/*
 * Maps key and zoom commands to X keysyms, splits a scroll plan into equal wheel events plus a
 * remainder, and builds the sentences that report the outcome. It posts no input itself.
 * wheelSteps and remainderAfter belong together: the second uses the first's step size, so the
 * events and the rest add up to the plan's lines.
 */
#include "core/automation/input_keys.h"

#include <cstdlib>

#include "core/automation/capture_geometry.h"

namespace kestro::InputKeys {

std::uint32_t keySym(KeyPressCommand key) {
  // With no default case, a compiler can warn about a key that has no entry. A value outside the
  // enum falls through to 0, which X uses for no symbol.
  switch (key) {
    case KeyPressCommand::escape: return 0xff1b;
    case KeyPressCommand::return_: return 0xff0d;
    case KeyPressCommand::tab: return 0xff09;
    case KeyPressCommand::space: return 0x0020;
    case KeyPressCommand::delete_: return 0xff08;        // BackSpace
    case KeyPressCommand::forwardDelete: return 0xffff;  // Delete
    case KeyPressCommand::up: return 0xff52;
    case KeyPressCommand::down: return 0xff54;
    case KeyPressCommand::left: return 0xff51;
    case KeyPressCommand::right: return 0xff53;
    case KeyPressCommand::pageUp: return 0xff55;
    case KeyPressCommand::pageDown: return 0xff56;
    case KeyPressCommand::home: return 0xff50;
    case KeyPressCommand::end: return 0xff57;
  }
  return 0;
}

std::uint32_t zoomKeySym(ZoomCommand command) {
  switch (command) {
    case ZoomCommand::Out: return 0x002d;    // minus
    case ZoomCommand::In: return 0x003d;     // equal
    case ZoomCommand::Reset: return 0x0030;  // 0
  }
  return 0;
}

std::string_view zoomWord(ZoomCommand command) {
  switch (command) {
    case ZoomCommand::Out: return "out";
    case ZoomCommand::In: return "in";
    case ZoomCommand::Reset: return "to actual size";
  }
  return "out";
}

WheelSteps wheelSteps(const ScrollPlan& plan) {
  // Fewer than one tick counts as one, which also keeps the division below from dividing by zero.
  const int ticks = plan.ticks < 1 ? 1 : plan.ticks;
  // Integer division drops the fraction: 10 lines in 4 ticks make 2 per event, and the 2 lines
  // left over come from remainderAfter.
  const int step = std::abs(plan.lines) / ticks;
  return {step, plan.lines > 0 ? -step : step};
}

int remainderAfter(const ScrollPlan& plan, int eventsPosted) {
  // For that plan, 1 event leaves 10 - 2 = 8 lines and 4 events leave 2. More events than planned
  // would go below zero, so the result stops at 0.
  const int left = std::abs(plan.lines) - wheelSteps(plan).stepSize * eventsPosted;
  return left < 0 ? 0 : left;
}

std::string_view directionWord(const ScrollPlan& plan) {
  // The sign of lines is read directly here, opposite to the wheel's delta; a plan of 0 lines
  // reads as "down" or "right".
  if (plan.axis == ScrollPlan::Axis::Vertical) return plan.lines < 0 ? "up" : "down";
  return plan.lines < 0 ? "left" : "right";
}

namespace {
std::string at(Point p) {
  return std::to_string(CaptureGeometry::truncated(p.x)) + "," + std::to_string(CaptureGeometry::truncated(p.y));
}
}  // namespace

std::string clickedSentence(std::string_view kind, Point p) {
  // Any kind other than "right" and "double" is reported as a plain click.
  const std::string verb = kind == "right" ? "Right-clicked" : kind == "double" ? "Double-clicked" : "Clicked";
  return verb + " at " + at(p) + ".";
}
std::string clickFailedSentence(Point p) { return "Couldn't synthesize the click at " + at(p) + "."; }
std::string scrollFailedSentence(Point p) { return "Couldn't synthesize the scroll at " + at(p) + "."; }
std::string keyFailedSentence(KeyPressCommand key) {
  return "Couldn't synthesize the " + std::string(displayName(key)) + " keypress.";
}
std::string zoomFailedSentence(ZoomCommand command) {
  return "Couldn't synthesize the zoom " + std::string(zoomWord(command)) + " keypress.";
}
std::string unavailableSentence(std::string_view what, std::string_view reason) {
  return "Kestro can't " + std::string(what) + ": " + std::string(reason) + ".";
}

}  // namespace kestro::InputKeys
