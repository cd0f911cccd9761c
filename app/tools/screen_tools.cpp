/*
 * Carries out a model's requests to read the application in front, take a picture of it, and
 * press, scroll, zoom, type a key or click in it. An action checks its arguments, notes the last
 * content hash, acts through an engine, waits for the screen to settle and then folds a new
 * reading into its answer. The steps are tied together by memory_: viewScreen records which
 * process was looked at and when, screenClickAt demands such a look, and a scroll or zoom erases
 * it. Once an action has taken effect, a cancelled wait or a failed re-read still leaves the
 * result a success, because the action cannot be taken back.
 */
#include "app/tools/screen_tools.h"

#include <set>

#include "app/automation/one_shot.h"
#include "core/automation/capture_geometry.h"
#include "core/automation/input_keys.h"
#include "core/automation/tool_arguments.h"
#include "core/intents/browser_tab_context.h"
#include "core/text/text.h"
#include "core/tools/tool_execution_gate.h"
#include "core/tools/tool_output_budget.h"
#include "platform/pointer.h"
#include "platform/screens.h"
#include "platform/workspace.h"

namespace kestro {

namespace {

// Decides whether screenAct waits and re-reads the screen. Letter case is ignored but spaces are
// not, so the caller trims first: " Click " becomes "Click" there and matches here.
bool isPressLike(std::string_view action) {
  const std::string lowered = text::lowercased(action);
  return lowered == "press" || lowered == "click" || lowered == "tap";
}

}  // namespace

// Services holds mostly references, so the engines, the scheduler, the clock and the rest must
// outlive this object.
ScreenTools::ScreenTools(Services services) : s_(std::move(services)) {}

// The handlers capture this, so the object must stay alive and in place for as long as the table
// can call them. Only viewScreen gets the whole context, since it needs the loop id besides the
// token.
void ScreenTools::registerInto(ToolHandlerTable& table) {
  table.set("screen_snapshot", [this](ToolCall call, ToolCallContext) { return screenSnapshot(std::move(call)); });
  table.set("screen_act", [this](ToolCall call, ToolCallContext context) {
    return screenAct(std::move(call), std::move(context.cancel));
  });
  table.set("view_screen",
            [this](ToolCall call, ToolCallContext context) { return viewScreen(std::move(call), std::move(context)); });
  table.set("screen_scroll", [this](ToolCall call, ToolCallContext context) {
    return screenScroll(std::move(call), std::move(context.cancel));
  });
  table.set("screen_zoom", [this](ToolCall call, ToolCallContext context) {
    return screenZoom(std::move(call), std::move(context.cancel));
  });
  table.set("press_key", [this](ToolCall call, ToolCallContext context) {
    return pressKey(std::move(call), std::move(context.cancel));
  });
  table.set("screen_click_at", [this](ToolCall call, ToolCallContext context) {
    return screenClickAt(std::move(call), std::move(context.cancel));
  });
}

bool ScreenTools::viewScreenGrounded(std::int64_t frontPid) const {
  // The look is recorded with the same monotonic clock, so a change of the wall clock neither ages
  // nor renews it.
  return memory_.isGrounded(frontPid, s_.clock.monotonicNow());
}

void ScreenTools::invalidateViewScreenGrounding() {
  memory_.forgetLook();
  // Hooks may be left unset, and calling an empty std::function throws, hence the test before the
  // call.
  if (s_.hooks.clearGuideOverlays) s_.hooks.clearGuideOverlays();
}

// Gives back text in both cases: a failed reading is appended to the message and does not turn the
// finished action into a failure. The hash must come from before the action, as it is what the new
// reading is set against.
std::string ScreenTools::reread(const std::string& message, std::string_view afterWhat,
                                std::optional<std::uint64_t> preActionHash, std::string_view failureTail) {
  const auto outcome = s_.ax.snapshot();
  if (!outcome.ok())
    return message + " Couldn't re-read the screen afterwards (" + outcome.failure + ") — " + std::string(failureTail);
  return foldedScreenText(message, afterWhat, *outcome.snapshot, preActionHash);
}

// --- screen_snapshot and screen_act ---------------------------------------------------------

QCoro::Task<ToolExecutionResult> ScreenTools::screenSnapshot(ToolCall call) {
  const auto outcome = s_.ax.snapshot();
  if (!outcome.ok()) co_return ToolExecutionResult::failed(std::move(call), outcome.failure);
  const AXSnapshot& snap = *outcome.snapshot;
  // Either elements or visible text is enough for a success; the answers further down are for a
  // reading that has neither.
  if (!snap.elements.empty() || !snap.visibleText.empty()) {
    std::string message = describeSnapshot(snap);
    // The tab line is an extra: without a reader, or when no address comes back within the bound
    // of 2.5, the snapshot is answered without it. The snap reference stays valid across this wait
    // because outcome lives in the coroutine's frame.
    if (s_.tabURL) {
      const std::optional<std::string> tab = co_await s_.tabURL(2.5);
      if (tab) {
        message += "\nFront browser tab URL: " + *tab;
        if (const auto doc = BrowserTabContext::driveDoc(*tab))
          message += " (" + doc->kind + " — document ID: " + doc->id + ")";
      }
    }
    co_return ToolExecutionResult::succeeded(std::move(call), std::move(message));
  }
  // Tested before the escape hint, so a reading that was cut short is not presented as an
  // application with nothing to read, and shouldOffer is not asked about it.
  if (snap.truncated)
    co_return ToolExecutionResult::failed(
        std::move(call), "The screen read ran out of time before finding anything readable in " + snap.appName +
                             " — the app may be busy or very heavy. Try screen_snapshot again in a moment, or use "
                             "view_screen to look at the pixels.");
  // The hint depends on the user's current text and the time. When it is not offered, the last
  // answer tells the model not to press escape again, which keeps it from repeating the key.
  if (escapeHints_.shouldOffer(s_.turn.snapshot().userText, s_.clock.now()))
    co_return ToolExecutionResult::failed(
        std::move(call),
        "No actionable elements found in " + snap.appName +
            " — it's likely showing a full-screen presentation, video, or custom canvas that exposes nothing to "
            "Accessibility. Don't ask the user to do anything: use view_screen to LOOK at the screen, then "
            "point_at_rect to circle a spot or screen_click_at to click it (coordinates from what you saw), or "
            "press_key 'escape' ONCE if you need to leave the full-screen state first.");
  co_return ToolExecutionResult::failed(
      std::move(call), "Still nothing readable in " + snap.appName +
                           ". If you already pressed escape, it did not help — do not press it again. Use view_screen "
                           "to LOOK at the screen, then screen_click_at or point_at_rect on what you saw.");
}

QCoro::Task<ToolExecutionResult> ScreenTools::screenAct(ToolCall call, CancellationToken cancel) {
  // Snapshot id and index belong together: the index picks an element within that snapshot, so
  // both must be whole numbers before anything is tried.
  const auto snapshotID = parseWholeDecimal(argumentText(call, "snapshot_id"));
  if (!snapshotID)
    co_return ToolExecutionResult::failed(std::move(call),
                                          "screen_act needs a numeric 'snapshot_id' from a recent screen_snapshot.");
  const auto index = parseWholeDecimal(argumentText(call, "index"));
  if (!index) co_return ToolExecutionResult::failed(std::move(call), "screen_act needs a numeric element 'index'.");
  const std::string action = text::trimmed(argumentText(call, "action").value_or(""));
  if (action.empty())
    co_return ToolExecutionResult::failed(std::move(call), "screen_act needs an 'action' ('press' or 'set_value').");
  // An absent value stays nullopt and so remains distinct from an empty one; a longer text is cut
  // to 4000.
  std::optional<std::string> value;
  if (const auto v = argumentText(call, "value")) value = text::prefix(*v, 4000);

  // Read before act, because the re-read needs the state from before the press for its comparison.
  const auto preActionHash = s_.ax.lastContentHash();
  const auto outcome = s_.ax.act(*snapshotID, *index, action, std::move(value));
  if (!outcome.success) co_return ToolExecutionResult::failed(std::move(call), outcome.message);
  // Other actions, such as set_value, end here with the controller's own message, without a wait
  // or a re-read.
  if (!isPressLike(action)) co_return ToolExecutionResult::succeeded(std::move(call), outcome.message);

  // The refresh is asked for only when both hooks are installed and highlights are showing; the
  // order of the tests keeps an empty hook from being called.
  if (s_.hooks.highlightShown && s_.hooks.highlightShown() && s_.hooks.highlightScheduleRefresh)
    s_.hooks.highlightScheduleRefresh();
  co_await waitSeconds(s_.scheduler, 0.25, cancel);
  // The press has already happened, so a cancelled request still reports success and only leaves
  // out the re-read.
  if (cancel.isCancelled()) co_return ToolExecutionResult::succeeded(std::move(call), outcome.message);
  co_return ToolExecutionResult::succeeded(
      std::move(call), reread(outcome.message, "press", preActionHash, "take a fresh screen_snapshot to verify."));
}

// --- view_screen ----------------------------------------------------------------------------

QCoro::Task<ToolExecutionResult> ScreenTools::viewScreen(ToolCall call, ToolCallContext context) {
  static const std::string regionSentence =
      "view_screen region needs ALL of numeric 'x', 'y', 'width', 'height' (top-left-origin screen points, "
      "width/height > 0) — or omit all four to capture the focused window.";
  // The order matters: the indices 0 to 3 are used below for x, y, width and height.
  const char* names[] = {"x", "y", "width", "height"};
  // Blank arguments count as absent. Four blank ones capture the focused window, while x = 10
  // alone makes this a region request and is refused for its missing parts.
  bool anyPresent = false;
  for (const char* n : names)
    if (!text::isBlank(argumentText(call, n).value_or(""))) anyPresent = true;
  std::optional<Rect> region;
  if (anyPresent) {
    std::optional<double> v[4];
    for (int i = 0; i < 4; ++i) v[i] = parseFiniteNumber(argumentText(call, names[i]));
    // Values beyond a billion points are no screen region; they must not reach the whole-number
    // texts either.
    const auto sane = [&](int i) { return v[i] && std::abs(*v[i]) <= 1e9; };
    // Only the size must be above zero. A position may be negative, so x = -1920 with width 800
    // and height 600 passes, while width 0 is refused.
    if (!sane(0) || !sane(1) || !sane(2) || !sane(3) || !(*v[2] > 0) || !(*v[3] > 0))
      co_return ToolExecutionResult::failed(std::move(call), regionSentence);
    region = Rect{*v[0], *v[1], *v[2], *v[3]};
  }
  // The desktop's capture is made ready first: its first use may ask the user in a dialog of the
  // desktop's own. A desktop without one, and a refusal, are told as they are.
  const std::optional<std::string> unready = co_await s_.capture.prepare();
  if (unready) co_return ToolExecutionResult::failed(std::move(call), "Kestro can't capture the screen: " + *unready + ".");

  std::string description;
  Rect rect;
  // The rectangle keeps its fractions for the capture; only the description uses whole numbers.
  if (region) {
    rect = *region;
    description = "region " + std::to_string(CaptureGeometry::truncated(rect.x)) + "," +
                  std::to_string(CaptureGeometry::truncated(rect.y)) + " " +
                  std::to_string(CaptureGeometry::truncated(rect.width)) + "x" +
                  std::to_string(CaptureGeometry::truncated(rect.height));
  } else {
    // The window is looked up after prepare has returned, so the frame is the one in place once
    // the user has dealt with a possible dialog.
    const auto window = s_.ax.focusedWindowFrame();
    if (!window)
      co_return ToolExecutionResult::failed(
          std::move(call),
          "Couldn't locate the focused window to capture. Pass an explicit region ('x','y','width','height') or "
          "check that Accessibility permission is on.");
    rect = window->frame;
    description = "the focused window (" + window->appName + ")";
  }

  const auto native = s_.capture.captureNative(rect, false, false);
  const auto encoded =
      native ? ScreenRegionCapture::encodeForModel(native->image, native->region) : std::nullopt;
  // A failed capture and a failed encoding both end up here. A reason from the capture service is
  // reported first; without one, the general sentence covers a blocked capture and an oversized
  // image.
  if (!encoded) {
    if (const auto why = s_.capture.unavailableReason())
      co_return ToolExecutionResult::failed(std::move(call), "Kestro can't capture the screen: " + *why + ".");
    co_return ToolExecutionResult::failed(
        std::move(call),
        "Couldn't capture the screen — capture is blocked while a password field is active, and images that stay "
        "over 4 MB are refused. Try again, or capture a smaller region.");
  }

  // The picture does not travel in the result. It is stored under the loop's id for that loop to
  // collect, and only after the encoding has succeeded.
  memory_.storePendingImage(context.loopId, encoded->imageData);
  // This is the look that screenClickAt later asks for. It is tied to the process in front at this
  // moment, also when an explicit region was captured; with no application in front, nothing is
  // recorded.
  if (const auto front = s_.workspace.frontmostApplication()) memory_.recordLook(front->pid, s_.clock.monotonicNow());
  // The receipt holds the captured region and the number of bytes, not the picture itself.
  if (s_.receipts)
    s_.receipts("view_screen",
                {{"region", CaptureGeometry::receiptRegion(encoded->capturedRegion)},
                 {"image_bytes", std::to_string(encoded->imageData.size())}},
                true, std::nullopt);
  // The pointer position is optional in the message: it stays empty where the platform cannot tell
  // it.
  std::optional<Point> pointer;
  if (s_.pointer.isAvailable()) pointer = s_.pointer.position();
  co_return ToolExecutionResult::succeeded(
      std::move(call), CaptureGeometry::viewScreenMessage(description, encoded->capturedRegion,
                                                          {encoded->pixelWidth, encoded->pixelHeight}, pointer));
}

// --- screen_scroll, screen_zoom, press_key --------------------------------------------------

QCoro::Task<ToolExecutionResult> ScreenTools::screenScroll(ToolCall call, CancellationToken cancel) {
  // The parse gives either a plan or the sentence that explains the refusal, so the string must be
  // ruled out before the plan is taken.
  auto parsed = ScrollPlan::parse(argumentText(call, "direction"), argumentText(call, "amount"));
  if (auto* failure = std::get_if<std::string>(&parsed)) co_return ToolExecutionResult::failed(std::move(call), *failure);
  const ScrollPlan plan = std::get<ScrollPlan>(parsed);
  const int times = scrollSweepTimes(argumentText(call, "times"));

  const auto preActionHash = s_.ax.lastContentHash();
  // The scroll is aimed at the middle of the focused window, so a window at 100,50 of 800 by 600
  // gives 500,350. Without a window the first screen is used, and without any screen the point
  // stays 0,0.
  Point target{0, 0};
  if (const auto window = s_.ax.focusedWindowFrame()) {
    target = window->frame.center();
  } else if (const auto screens = s_.screens.screens(); !screens.empty()) {
    // The primary display's centre, in the same top-left points as everything else.
    target = screens.front().frame.center();
  }
  // Two or more steps go to the sweep, which re-reads after each step and has its own report; a
  // single step continues below with the folded re-read.
  if (times >= 2) {
    auto sweep = screenScrollSweep(std::move(call), plan, times, target, preActionHash, cancel);
    co_return co_await std::move(sweep);
  }

  const InputOutcome scrolled = co_await s_.scrolls.scroll(plan, target, cancel);
  if (!scrolled.success) co_return ToolExecutionResult::failed(std::move(call), scrolled.text);
  // Done only after a successful scroll: a failed one returns earlier and leaves the recorded look
  // in place.
  invalidateViewScreenGrounding();
  if (s_.hooks.highlightNoteScrolled) s_.hooks.highlightNoteScrolled();
  co_await waitSeconds(s_.scheduler, 0.35, cancel);
  if (cancel.isCancelled()) co_return ToolExecutionResult::succeeded(std::move(call), "Scrolled " + scrolled.text + ".");
  co_return ToolExecutionResult::succeeded(
      std::move(call), reread("Scrolled " + scrolled.text + ".", "scroll", preActionHash,
                              "take a fresh screen_snapshot to see what's visible now."));
}

// Scrolls up to the given number of times and collects the text that comes into view. It ends when
// a reading equals the one before, when a scroll fails, or when the steps are used up. With 5
// steps, a baseline hash of 7 and readings of 8, 9 and 9, it stops after the third step.
QCoro::Task<ToolExecutionResult> ScreenTools::screenScrollSweep(ToolCall call, ScrollPlan plan, int times, Point target,
                                                               std::optional<std::uint64_t> baseline,
                                                               CancellationToken cancel) {
  // Spans the whole sweep, so overlapping screens add each line once: A, B, C followed by B, C, D
  // reports A, B, C, D in order of first appearance.
  std::set<std::string> seen;
  ScrollSweepReport report;
  report.directionWord = std::string(InputKeys::directionWord(plan));
  // Starting from the hash before the first scroll lets even the first step notice that nothing
  // moved.
  std::optional<std::uint64_t> previousHash = baseline;
  while (true) {
    const InputOutcome scrolled = co_await s_.scrolls.scroll(plan, target, cancel);
    if (!scrolled.success) {
      // With no step completed there is nothing to report, so the call fails. After that, the text
      // collected so far is kept and the failure becomes the stop line of a successful result.
      if (report.completedSteps == 0) co_return ToolExecutionResult::failed(std::move(call), scrolled.text);
      report.stopLine = ScrollSweepLines::stoppedEarly(scrolled.text);
      break;
    }
    report.directionWord = scrolled.text;
    invalidateViewScreenGrounding();
    if (s_.hooks.highlightNoteScrolled) s_.hooks.highlightNoteScrolled();
    co_await waitSeconds(s_.scheduler, 0.35, cancel);
    const auto outcome = s_.ax.snapshot();
    // Counted before the reading is examined, so a step whose reading failed still uses up one of
    // the allowed steps and the loop cannot run on without end.
    ++report.completedSteps;
    if (outcome.ok()) {
      const AXSnapshot& snap = *outcome.snapshot;
      report.lastSnapshotID = snap.id;
      // Both hashes must be present: two missing ones would compare equal as optionals and end the
      // sweep too early.
      if (snap.contentHash && previousHash && *snap.contentHash == *previousHash) {
        report.stopLine = std::string(ScrollSweepLines::reachedEnd);
        break;
      }
      for (const auto& line : snap.visibleText)
        if (seen.insert(line).second) report.newLines.push_back(line);
      // Replaced only after a successful reading, so after a failed one the next comparison
      // reaches back to the last reading that worked.
      previousHash = snap.contentHash;
    }
    // Comes after the comparison, so an unchanged screen on the very last step is reported as the
    // end and not as possibly having more.
    if (report.completedSteps >= times) {
      report.stopLine = std::string(ScrollSweepLines::mayBeMore);
      break;
    }
  }
  co_return ToolExecutionResult::succeeded(std::move(call), report.text());
}

QCoro::Task<ToolExecutionResult> ScreenTools::screenZoom(ToolCall call, CancellationToken cancel) {
  const auto command = parseZoomCommand(argumentText(call, "direction"));
  if (!command)
    co_return ToolExecutionResult::failed(std::move(call), "screen_zoom 'direction' must be 'out', 'in', or 'reset'.");
  const auto preActionHash = s_.ax.lastContentHash();
  // The zoom takes no token, so a cancellation during it shows its effect only in the wait and the
  // test after it.
  const InputOutcome zoomed = co_await s_.zooms.zoom(*command);
  if (!zoomed.success) co_return ToolExecutionResult::failed(std::move(call), zoomed.text);
  // The picture the model saw no longer matches the positions on screen, so its coordinates must
  // not ground a click.
  invalidateViewScreenGrounding();
  co_await waitSeconds(s_.scheduler, 0.35, cancel);
  if (cancel.isCancelled()) co_return ToolExecutionResult::succeeded(std::move(call), "Zoomed " + zoomed.text + ".");
  co_return ToolExecutionResult::succeeded(
      std::move(call), reread("Zoomed " + zoomed.text + ".", "zoom", preActionHash,
                              "take a fresh screen_snapshot to see the current view."));
}

QCoro::Task<ToolExecutionResult> ScreenTools::pressKey(ToolCall call, CancellationToken cancel) {
  const auto key = parseKeyPressCommand(argumentText(call, "key"));
  if (!key) {
    // The list is built from the command table, so the refusal names the same spellings as that
    // table when a key is added.
    std::vector<std::string> spellings;
    for (KeyPressCommand k : allKeyPressCommands()) spellings.emplace_back(rawValue(k));
    co_return ToolExecutionResult::failed(
        std::move(call), "press_key 'key' must be one of: '" + text::join(spellings, "', '") +
                             "'. No modifier combos — use screen_zoom for Ctrl-zoom and type_into_doc for text.");
  }
  const int times = pressKeyTimes(argumentText(call, "times"));
  const std::string name(displayName(*key));
  // Taken once before the first press, so the re-read covers the effect of the whole series and
  // not just the last key.
  const auto preActionHash = s_.ax.lastContentHash();
  for (int i = 1; i <= times; ++i) {
    // Tested before each press, so i - 1 is the number already made. If the request is cancelled
    // in the pause after the second of 5, i is 3 and the answer says x2.
    if (cancel.isCancelled()) {
      if (i == 1) co_return ToolExecutionResult::failed(std::move(call), std::string(InputKeys::cancelled));
      co_return ToolExecutionResult::failed(
          std::move(call), "Pressed " + name + " x" + std::to_string(i - 1) + ", then stopped: the request was cancelled.");
    }
    const InputOutcome pressed = co_await s_.keys.press(*key);
    // As with cancellation, a failure part way through names the presses that did go out, so the
    // model knows the application has already received them.
    if (!pressed.success) {
      if (i == 1) co_return ToolExecutionResult::failed(std::move(call), pressed.text);
      co_return ToolExecutionResult::failed(
          std::move(call), "Pressed " + name + " x" + std::to_string(i - 1) + ", then failed: " + pressed.text);
    }
    // The short pause lies between presses only: three presses have two pauses, and the longer
    // settle below follows the last one.
    if (i < times) co_await waitSeconds(s_.scheduler, 0.07, cancel);
  }
  // Reached only when all presses went through; a series that was cancelled or failed returns
  // earlier without a receipt.
  if (s_.receipts)
    s_.receipts("press_key", {{"key", std::string(rawValue(*key))}, {"times", std::to_string(times)}}, true,
                std::nullopt);
  const std::string message = times == 1 ? "Pressed " + name + "." : "Pressed " + name + " x" + std::to_string(times) + ".";
  co_await waitSeconds(s_.scheduler, 0.35, cancel);
  if (cancel.isCancelled()) co_return ToolExecutionResult::succeeded(std::move(call), message);
  co_return ToolExecutionResult::succeeded(
      std::move(call),
      reread(message, "keypress", preActionHash, "take a fresh screen_snapshot to verify the key did what you expected."));
}

// --- screen_click_at ------------------------------------------------------------------------

QCoro::Task<ToolExecutionResult> ScreenTools::screenClickAt(ToolCall call, CancellationToken cancel) {
  const auto x = parseFiniteNumber(argumentText(call, "x"));
  const auto y = parseFiniteNumber(argumentText(call, "y"));
  // Coordinates beyond a billion points are on no screen and must not reach the whole-number
  // texts: they count as not numeric.
  if (!x || !y || std::abs(*x) > 1e9 || std::abs(*y) > 1e9)
    co_return ToolExecutionResult::failed(
        std::move(call),
        "screen_click_at needs numeric 'x' and 'y' (global screen points, origin top-left of the main display).");
  const ClickKind kind = parseClickKind(argumentText(call, "click_type"));
  const Point point{*x, *y};

  // The window is asked for only when there is an application in front. Both are needed: the
  // process id for the look and the cover test, the frame for the bounds test.
  const auto front = s_.workspace.frontmostApplication();
  const auto window = front ? s_.ax.focusedWindowFrame() : std::nullopt;
  if (!front || !window)
    co_return ToolExecutionResult::failed(
        std::move(call),
        "Couldn't locate the focused window, so I can't safely place a click. Check that Accessibility permission is "
        "on.");
  // The element and the hash are read before the refusals below. There is no co_await from the
  // window lookup to the click call; adding one would let the screen change between the tests and
  // the click.
  const auto under = s_.ax.elementInfo(point.x, point.y);
  const auto preActionHash = s_.ax.lastContentHash();

  // Needs a recent look at this same process, so a look at another application does not count.
  if (!viewScreenGrounded(front->pid))
    co_return ToolExecutionResult::failed(
        std::move(call),
        "Call view_screen first (of this app), then screen_click_at — a coordinate click must be grounded by a fresh "
        "look so the point matches what's actually there now.");
  if (!window->frame.contains(point))
    co_return ToolExecutionResult::failed(
        std::move(call), "That point (" + std::to_string(CaptureGeometry::truncated(point.x)) + "," +
                             std::to_string(CaptureGeometry::truncated(point.y)) + ") is outside the focused window (" +
                             window->appName +
                             ") — I only click inside the window you're looking at. Re-check the coordinates against "
                             "a fresh view_screen.");
  // The point can lie inside the window's frame and still belong to another process drawn above
  // it. If no element can be found there, that is treated as covered too.
  if (!under || under->pid != front->pid)
    co_return ToolExecutionResult::failed(
        std::move(call), "Something is covering that point (a panel, dialog, or notification over " +
                             window->appName +
                             "), so I won't click there — it wouldn't hit the app you're looking at. Try a fresh "
                             "view_screen and a clear spot, or use screen_act on a real element.");
  // The label may be absent. It is kept in a local because the view passed to the gate points into
  // it and the message after the click uses it again.
  const std::optional<std::string> pointLabel = under->label;
  // Judged by the label alone. A matching control is turned down here and sent to screen_act,
  // where the action can be confirmed with the user.
  if (ToolExecutionGate::screenActIsHardConsequential(pointLabel ? std::optional<std::string_view>(*pointLabel)
                                                                 : std::nullopt))
    co_return ToolExecutionResult::failed(
        std::move(call), "That point is on a “" + pointLabel.value_or("") +
                             "” control — I don't coordinate-click send/pay/delete-type buttons. Use screen_act on "
                             "that element instead (it'll confirm with you).");

  const InputOutcome clicked = co_await s_.clicks.click(point, kind, cancel);
  if (!clicked.success) co_return ToolExecutionResult::failed(std::move(call), clicked.text);
  std::string message = clicked.text;
  // An empty label is left out like a missing one, so the message does not quote an empty name.
  if (pointLabel && !pointLabel->empty()) message += " The click landed on \"" + *pointLabel + "\".";
  co_await waitSeconds(s_.scheduler, 0.35, cancel);
  // The click has been made, so a cancellation during the wait skips the re-read but keeps the
  // success and the label sentence.
  if (cancel.isCancelled()) co_return ToolExecutionResult::succeeded(std::move(call), message);
  co_return ToolExecutionResult::succeeded(
      std::move(call), reread(message, "click", preActionHash, "take a fresh screen_snapshot to verify."));
}

}  // namespace kestro
