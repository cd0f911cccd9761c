#pragma once
// The four input engines that turn a decided action into synthetic input: a click at a point,
// a scroll at a point, one named key, the zoom shortcut. Each first has the desktop's input
// service made ready (on some desktops its first use asks the user). Click and scroll mind the
// user's own mouse: they refuse to start while a button is held, stop when the user presses one,
// and put the pointer back where it was (where the pointer can be read: not on Wayland). Waits run on the Scheduler. Each answers an outcome whose text
// the screen tools hand on; an action of which no event could be posted is a failure. A cancelled
// token stops a click or scroll between its events (the pointer still goes back) and ends the
// wait in progress.

#include <qcoro/qcorotask.h>

#include <string>

#include "app/base/cancellation_token.h"
#include "core/automation/tool_arguments.h"
#include "core/geometry/geometry.h"
#include "core/guides/scroll_plan.h"
#include "core/tools/key_press_command.h"

namespace kestro {

class Scheduler;

namespace platform {
class InputEvents;
class Pointer;
}  // namespace platform

// Success with a sentence (click), a word (scroll, zoom) or nothing (key), or failure with a
// sentence.
struct InputOutcome {
  bool success = false;
  std::string text;
  friend bool operator==(const InputOutcome&, const InputOutcome&) = default;
};

class ClickEngine {
 public:
  ClickEngine(platform::InputEvents& input, platform::Pointer& pointer, Scheduler& scheduler);
  // "Clicked at 512,300." (also "Right-clicked", "Double-clicked").
  QCoro::Task<InputOutcome> click(Point at, ClickKind kind, CancellationToken cancel = {});

 private:
  platform::InputEvents& input_;
  platform::Pointer& pointer_;
  Scheduler& scheduler_;
};

class ScrollEngine {
 public:
  ScrollEngine(platform::InputEvents& input, platform::Pointer& pointer, Scheduler& scheduler);
  // The direction word on success: "up", "down", "left" or "right".
  QCoro::Task<InputOutcome> scroll(ScrollPlan plan, Point at, CancellationToken cancel = {});
  // One wheel event of `lines` (signed: positive up or left) on the plan's axis.
  bool postWheel(ScrollPlan::Axis axis, int lines);

 private:
  platform::InputEvents& input_;
  platform::Pointer& pointer_;
  Scheduler& scheduler_;
};

class KeyPressEngine {
 public:
  explicit KeyPressEngine(platform::InputEvents& input) : input_(input) {}
  QCoro::Task<InputOutcome> press(KeyPressCommand key);

 private:
  platform::InputEvents& input_;
};

class ZoomEngine {
 public:
  explicit ZoomEngine(platform::InputEvents& input) : input_(input) {}
  // "out", "in" or "to actual size" on success.
  QCoro::Task<InputOutcome> zoom(ZoomCommand command);

 private:
  platform::InputEvents& input_;
};

}  // namespace kestro
