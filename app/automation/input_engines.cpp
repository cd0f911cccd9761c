/*
 * Turns click, scroll, key and zoom commands into synthetic input events and reports each result
 * as an InputOutcome. Every engine first awaits input_.ready(), where a returned string is the
 * reason input cannot be sent. Clicks and scrolls then refuse if a button is held or the token is
 * cancelled, move the pointer to the target, pause, post their events and put the pointer back
 * before reporting. Key presses and zooms leave the pointer alone and take no cancellation token.
 */
#include "app/automation/input_engines.h"

#include "app/automation/one_shot.h"
#include "core/automation/input_keys.h"
#include "platform/input_events.h"
#include "platform/input_monitor.h"
#include "platform/pointer.h"

namespace kestro {

namespace {
// Warping is the fallback for when the move event could not be posted.
void movePointer(platform::Pointer& pointer, Point to) {
  if (!pointer.postMove(to)) pointer.warp(to);
}

// An empty result tells the caller to skip the move back at the end.
std::optional<Point> readablePosition(platform::Pointer& pointer) {
  if (!pointer.isAvailable()) return std::nullopt;
  return pointer.position();
}
}  // namespace

ClickEngine::ClickEngine(platform::InputEvents& input, platform::Pointer& pointer, Scheduler& scheduler)
    : input_(input), pointer_(pointer), scheduler_(scheduler) {}

QCoro::Task<InputOutcome> ClickEngine::click(Point at, ClickKind kind, CancellationToken cancel) {
  const std::optional<std::string> reason = co_await input_.ready();
  if (reason)
    co_return InputOutcome{false, InputKeys::unavailableSentence("click the screen", *reason)};
  // Checked after the await, because a button may go down or a cancel arrive while the coroutine
  // is suspended.
  if (pointer_.anyButtonDown()) co_return InputOutcome{false, std::string(InputKeys::clickMidDrag)};
  if (cancel.isCancelled()) co_return InputOutcome{false, std::string(InputKeys::cancelled)};
  // Where no client may read the pointer (Wayland) it cannot be put back: it stays where it
  // clicked.
  const std::optional<Point> before = readablePosition(pointer_);
  movePointer(pointer_, at);
  co_await waitSeconds(scheduler_, 0.04, cancel);

  const auto pair = [&](int button, int clickState) {
    // A failed press short-circuits, so no release is sent for it.
    return input_.postButton(button, true, clickState, at) && input_.postButton(button, false, clickState, at);
  };
  bool posted = false;
  bool stopped = cancel.isCancelled();
  if (!stopped) {
    switch (kind) {
      case ClickKind::Left:
        posted = pair(0, 1);
        co_await waitSeconds(scheduler_, 0.04, cancel);
        break;
      case ClickKind::Right:
        posted = pair(1, 1);
        co_await waitSeconds(scheduler_, 0.04, cancel);
        break;
      case ClickKind::Double:
        posted = pair(0, 1);
        co_await waitSeconds(scheduler_, 0.06, cancel);
        // The second click of a double is an event of its own: a cancellation stops it.
        if (cancel.isCancelled()) {
          // Leaves only the switch, so the pointer is still put back before the cancellation is
          // reported.
          stopped = true;
          break;
        }
        // pair() stands first so the second click is sent even if the first failed; success needs
        // both.
        posted = pair(0, 2) && posted;
        co_await waitSeconds(scheduler_, 0.04, cancel);
        break;
    }
  }
  // Moving while a button is held would turn the restore into a drag.
  if (!pointer_.anyButtonDown() && before) movePointer(pointer_, *before);
  // A cancel during the final wait does not set this flag, so a click already sent is still
  // reported as done.
  if (stopped) co_return InputOutcome{false, std::string(InputKeys::cancelled)};
  if (!posted) co_return InputOutcome{false, InputKeys::clickFailedSentence(at)};
  co_return InputOutcome{true, InputKeys::clickedSentence(rawValue(kind), at)};
}

ScrollEngine::ScrollEngine(platform::InputEvents& input, platform::Pointer& pointer, Scheduler& scheduler)
    : input_(input), pointer_(pointer), scheduler_(scheduler) {}

bool ScrollEngine::postWheel(ScrollPlan::Axis axis, int lines) {
  return axis == ScrollPlan::Axis::Vertical ? input_.postScroll(lines, 0) : input_.postScroll(0, lines);
}

QCoro::Task<InputOutcome> ScrollEngine::scroll(ScrollPlan plan, Point at, CancellationToken cancel) {
  const std::optional<std::string> reason = co_await input_.ready();
  if (reason)
    co_return InputOutcome{false, InputKeys::unavailableSentence("scroll the screen", *reason)};
  if (pointer_.anyButtonDown()) co_return InputOutcome{false, std::string(InputKeys::scrollMidDrag)};
  if (cancel.isCancelled()) co_return InputOutcome{false, std::string(InputKeys::cancelled)};
  const std::optional<Point> before = readablePosition(pointer_);
  movePointer(pointer_, at);
  co_await waitSeconds(scheduler_, 0.04, cancel);

  const auto steps = InputKeys::wheelSteps(plan);
  int attempted = 0, posted = 0, ticks = 0;
  // Runs at least once, even for zero ticks. A failed post still counts as a tick, and an early
  // break leaves ticks at the number of passes completed.
  for (; ticks < std::max(plan.ticks, 1); ++ticks) {
    if (pointer_.anyButtonDown() || cancel.isCancelled()) break;
    ++attempted;
    if (postWheel(plan.axis, steps.delta)) ++posted;
    co_await waitSeconds(scheduler_, 0.06, cancel);
  }
  const int remainder = InputKeys::remainderAfter(plan, ticks);
  // Checked again because the loop may have stopped on a button or a cancel.
  if (remainder >= 1 && !pointer_.anyButtonDown() && !cancel.isCancelled()) {
    ++attempted;
    // The sign is opposite to plan.lines: a remainder of 2 is posted as -2 when lines is positive,
    // and as 2 otherwise.
    if (postWheel(plan.axis, plan.lines > 0 ? -remainder : remainder)) ++posted;
  }
  if (!pointer_.anyButtonDown() && before) movePointer(pointer_, *before);
  // Unlike a click, a scroll cancelled during its last wait reports cancelled even though its
  // ticks went out.
  if (cancel.isCancelled()) co_return InputOutcome{false, std::string(InputKeys::cancelled)};
  // One accepted post is enough to avoid failure: 1 of 4 passes, 0 of 4 fails.
  if (attempted > 0 && posted == 0) co_return InputOutcome{false, InputKeys::scrollFailedSentence(at)};
  co_return InputOutcome{true, std::string(InputKeys::directionWord(plan))};
}

QCoro::Task<InputOutcome> KeyPressEngine::press(KeyPressCommand key) {
  const std::optional<std::string> reason = co_await input_.ready();
  if (reason)
    co_return InputOutcome{false, InputKeys::unavailableSentence("press keys", *reason)};
  const std::uint32_t sym = InputKeys::keySym(key);
  if (!input_.postKey(sym, true, 0) || !input_.postKey(sym, false, 0))
    co_return InputOutcome{false, InputKeys::keyFailedSentence(key)};
  co_return InputOutcome{true, {}};
}

QCoro::Task<InputOutcome> ZoomEngine::zoom(ZoomCommand command) {
  const std::optional<std::string> reason = co_await input_.ready();
  if (reason)
    co_return InputOutcome{false, InputKeys::unavailableSentence("zoom the screen", *reason)};
  const std::uint32_t sym = InputKeys::zoomKeySym(command);
  const std::uint32_t ctrl = platform::ControlModifier;
  // Control travels as a modifier on both the press and the release; no separate Control key event
  // is posted here.
  if (!input_.postKey(sym, true, ctrl) || !input_.postKey(sym, false, ctrl))
    co_return InputOutcome{false, InputKeys::zoomFailedSentence(command)};
  co_return InputOutcome{true, std::string(InputKeys::zoomWord(command))};
}

}  // namespace kestro
