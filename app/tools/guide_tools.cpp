/*
 * Carries out four tool calls that guide a user on their own screen: circling an element or a
 * rectangle, drawing shapes, and waiting for the user to act. Pointing and drawing both ground the
 * given coordinates on a screen, may align them to real interface edges, hand the result to the
 * shared swarm, and answer with text for the model. Waiting runs the other way: it remembers the
 * last content hash, suspends until the user acts or time runs out, then reads the screen again
 * and describes it. Bad arguments end a call as a failed result before anything is shown.
 */
#include "app/tools/guide_tools.h"

#include <cmath>

#include "app/guides/desktop_seams.h"
#include "app/guides/user_step_waiter.h"
#include "app/guides/visual_edge_snap.h"
#include "app/automation/one_shot.h"
#include "core/automation/capture_geometry.h"
#include "core/automation/screen_text.h"
#include "core/automation/tool_arguments.h"
#include "core/guides/point_snap.h"
#include "core/guides/point_tag.h"
#include "core/guides/sketch_plan.h"
#include "core/guides/user_step_wait.h"
#include "core/text/text.h"
#include "core/tools/tool_output_budget.h"
#include "platform/screens.h"
#include "platform/workspace.h"

namespace kestro {

namespace {

// A number for a screen rectangle: finite and within a billion points (larger values are no
// screen and must not reach the whole-number texts).
std::optional<double> screenNumber(const ToolCall& call, std::string_view key) {
  const auto v = parseFiniteNumber(argumentText(call, key));
  // The bound holds for both signs, so negative coordinates pass; it also keeps the conversion in
  // whole() within the range of long long.
  if (!v || std::abs(*v) > 1e9) return std::nullopt;
  return v;
}

// Drops the fraction toward zero, so 12.9 gives "12" and -3.7 gives "-3". The value must fit a
// long long, since converting a larger double is undefined.
std::string whole(double v) { return std::to_string(static_cast<long long>(std::trunc(v))); }

// A missing note stays absent, while an empty one is passed on as an empty string. The text is cut
// to 40 but not trimmed.
std::optional<std::string> noteOf(const ToolCall& call) {
  const auto note = argumentText(call, "note");
  if (!note) return std::nullopt;
  return text::prefix(*note, 40);
}

// Missing and blank both become an empty string. Callers read that as "nothing is being narrated":
// it selects the short display time and adds the reminder to the result.
std::string sayOf(const ToolCall& call) { return text::prefix(text::trimmed(argumentText(call, "say").value_or("")), 220); }

constexpr const char* kPointReminder =
    " The user has NOT been told what this is — narrate it now (speak_to_user in this reply, or `say` on your next "
    "point call) while the circle is visible.";
constexpr const char* kSketchReminder =
    " The user has NOT been told what this shows — narrate it now (speak_to_user in this reply, or `say` on your "
    "next draw call) while the ink is visible.";

}  // namespace

// The services may lack optional parts: the callbacks clearSketchOverlay, sketchTraceEnabled and
// receipts are tested before each use, so a new use needs the same test.
GuideTools::GuideTools(Services services) : s_(std::move(services)) {}

// The handlers keep a bare `this`, so this object must outlive the table's use of them. Only the
// wait takes the call's context, because it needs the cancellation token and the loop id; the
// other three run without seeing a cancellation.
void GuideTools::registerInto(ToolHandlerTable& table) {
  table.set("point_at_element", [this](ToolCall call, ToolCallContext) { return pointAtElement(std::move(call)); });
  table.set("point_at_rect", [this](ToolCall call, ToolCallContext) { return pointAtRect(std::move(call)); });
  table.set("draw_sketch", [this](ToolCall call, ToolCallContext) { return drawSketch(std::move(call)); });
  table.set("wait_for_user_step", [this](ToolCall call, ToolCallContext context) {
    return waitForUserStep(std::move(call), std::move(context));
  });
}

// Asks for the screens anew on each call, so a display that was added or moved between two calls
// is taken into account.
std::vector<Rect> GuideTools::topLeftScreenRects() const { return platform::screenFrames(s_.screens.screens()); }

void GuideTools::clearGuideOverlays() {
  if (s_.clearSketchOverlay) s_.clearSketchOverlay();
  s_.swarm.clearAll();
}

// Case and surrounding spaces are ignored, so " Arrow " gives "arrow". A missing or unknown style
// falls back to "ring" and is not an error.
std::string GuideTools::guideStyle(const ToolCall& call) {
  const std::string style = text::lowercased(text::trimmed(argumentText(call, "style").value_or("")));
  if (style == "arrow" || style == "underline") return style;
  return "ring";
}

// Display time grows with the length of the narration so that the circle outlasts it: 100
// characters give 3 + 8.5 = 11.5 seconds. Texts up to 70 characters get the floor of 9, and the
// 220 that sayOf keeps give 21.7, below the cap of 26.
double GuideTools::pointSeconds(std::string_view say) {
  if (say.empty()) return 4.5;
  return std::min(std::max(3 + 0.085 * static_cast<double>(text::characterCount(say)), 9.0), 26.0);
}

// The same growth as pointSeconds with a higher floor: up to 82 characters give 10 seconds, 100
// give 11.5.
double GuideTools::sketchStepSeconds(std::string_view say) {
  if (say.empty()) return 6.5;
  return std::min(std::max(3 + 0.085 * static_cast<double>(text::characterCount(say)), 10.0), 26.0);
}

// --- point_at_element, point_at_rect ---------------------------------------------------------

QCoro::Task<ToolExecutionResult> GuideTools::pointAtElement(ToolCall call) {
  const auto snapshotID = parseWholeDecimal(argumentText(call, "snapshot_id"));
  if (!snapshotID)
    co_return ToolExecutionResult::failed(std::move(call),
                                          "point_at_element needs a numeric 'snapshot_id' from a recent screen_snapshot.");
  const auto index = parseWholeDecimal(argumentText(call, "index"));
  if (!index) co_return ToolExecutionResult::failed(std::move(call), "point_at_element needs a numeric element 'index'.");
  // The index has meaning only within the snapshot it came from, so both numbers go into the
  // lookup. No frame means nothing is pointed at, and the model is told to take a new snapshot.
  const auto frame = s_.ax.elementFrame(*snapshotID, *index);
  if (!frame)
    co_return ToolExecutionResult::failed(std::move(call),
                                          "Couldn't locate that element on screen (the snapshot may be stale). Take a "
                                          "fresh screen_snapshot and try again.");
  const std::string label = s_.ax.label(*snapshotID, *index).value_or("that element");
  // Note and style are read into locals before the call is moved. Reading them inside the argument
  // list could hit a call already moved from, as the order in which arguments are evaluated is not
  // fixed.
  std::optional<std::string> note = noteOf(call);
  std::string style = guideStyle(call);
  // Snapping is off here, since the frame already comes from the accessibility read and is not a
  // guess from a picture.
  auto shown = showGuide(std::move(call), *frame, std::move(note), "'" + label + "'", std::move(style), false);
  co_return co_await std::move(shown);
}

QCoro::Task<ToolExecutionResult> GuideTools::pointAtRect(ToolCall call) {
  const auto x = screenNumber(call, "x");
  const auto y = screenNumber(call, "y");
  const auto w = screenNumber(call, "width");
  const auto h = screenNumber(call, "height");
  // A zero or negative size is refused along with missing numbers, while x and y may be zero or
  // negative.
  if (!x || !y || !w || !h || !(*w > 0) || !(*h > 0))
    co_return ToolExecutionResult::failed(
        std::move(call), "point_at_rect needs numeric 'x', 'y', 'width', 'height' (top-left-origin screen points).");
  const Rect rect{*x, *y, *w, *h};
  std::optional<std::string> note = noteOf(call);
  std::string style = guideStyle(call);
  auto shown = showGuide(std::move(call), rect, std::move(note), "that spot", std::move(style), true);
  co_return co_await std::move(shown);
}

// Shared end of both pointing tools. The parameters are taken by value because the coroutine can
// suspend while snapping and must own what it uses afterwards.
QCoro::Task<ToolExecutionResult> GuideTools::showGuide(ToolCall call, Rect rect, std::optional<std::string> note,
                                                       std::string subject, std::string style, bool snap) {
  const Point centre = rect.center();
  // Only the centre is checked against the screens, so a rectangle may reach past an edge. No
  // result means the centre is too far from any screen to be corrected.
  const auto grounded = PointTag::grounded(centre, topLeftScreenRects(), 100);
  if (!grounded)
    co_return ToolExecutionResult::failed(
        std::move(call), "That rect (center " + whole(centre.x) + "," + whole(centre.y) +
                             ") is nowhere near any screen — the pixel→point conversion is off. Re-derive the "
                             "coordinates from the formula that came with the screenshot (screen = origin + "
                             "image_pixel * scale) and try again.");
  // The whole rectangle moves by the correction made to its centre, keeping its size: if a centre
  // of x = -10 is grounded at 0, rect.x grows by 10.
  rect.x += grounded->x - centre.x;
  rect.y += grounded->y - centre.y;

  // Without a snap the grounded rectangle itself is the target and the alignment sentence stays
  // empty.
  Rect target = rect;
  std::string alignment;
  if (snap) {
    auto snapping = guides::snapToInterface(rect, s_.frameChain, s_.visualSnap);
    if (const std::optional<Rect> snapped = co_await std::move(snapping)) {
      target = *snapped;
      // The offsets are given minus snapped, per axis: a given centre of 105 snapped to 100
      // reports 5, a positive number meaning too far right or too low.
      alignment = " The highlight was aligned to the real target's exact edges (the given rect was " +
                  whole(rect.midX() - snapped->midX()) + "," + whole(rect.midY() - snapped->midY()) +
                  " points off its center).";
    }
  }
  const std::string say = sayOf(call);
  s_.swarm.point(target, note, pointSeconds(say), style);
  co_return ToolExecutionResult::succeeded(
      std::move(call), "Pointing at " + subject +
                           " — a swarm of Kestro's grains flew out of its panel at the top of the screen and is "
                           "circling it on the user's "
                           "screen (their own mouse was left alone)." +
                           alignment + (say.empty() ? kPointReminder : ""));
}

// --- draw_sketch -------------------------------------------------------------------------------

QCoro::Task<ToolExecutionResult> GuideTools::drawSketch(ToolCall call) {
  // Any value containing "scene" in any letter case asks for a wipe; other values are ignored.
  const bool wipe = text::lowercased(argumentText(call, "clear").value_or("")).find("scene") != std::string::npos;
  const std::string shapesText(argumentText(call, "shapes").value_or(""));
  const SketchPlan::Result parsed = SketchPlan::parse(shapesText);
  std::vector<SketchPlan::Shape> shapes;
  if (const auto* problem = std::get_if<SketchPlan::Problem>(&parsed)) {
    // A parse problem is forgiven only for a wipe with blank shapes text, which leaves the list
    // empty for the branch below. Malformed text fails even with a wipe, and the old ink stays.
    if (!(wipe && text::trimmed(shapesText).empty()))
      co_return ToolExecutionResult::failed(std::move(call), problem->message);
  } else {
    shapes = std::get<std::vector<SketchPlan::Shape>>(parsed);
  }
  if (shapes.empty()) {
    if (!wipe)
      co_return ToolExecutionResult::failed(
          std::move(call),
          "draw_sketch got an empty 'shapes' array — send at least one shape, or pass clear:\"scene\" to just wipe "
          "the ink.");
    s_.swarm.clearAll();
    co_return ToolExecutionResult::succeeded(std::move(call), "Cleared all sketch ink from the user's screen.");
  }

  // The order matters from here: shapes are grounded first, then outlines are snapped from those
  // corrected places, and labels are tethered last so that they follow the outlines' final
  // positions.
  const SketchPlan::Result groundedShapes = SketchPlan::grounded(shapes, topLeftScreenRects(), 100);
  if (const auto* problem = std::get_if<SketchPlan::Problem>(&groundedShapes))
    co_return ToolExecutionResult::failed(std::move(call), problem->message);
  auto snapping = snappedOutlines(std::get<std::vector<SketchPlan::Shape>>(groundedShapes));
  const std::vector<SketchPlan::Shape> snapped = co_await std::move(snapping);
  const std::vector<SketchPlan::Shape> drawn = SketchPlan::tetheredLabels(snapped, 80);

  const std::string say = sayOf(call);
  const double stepSeconds = sketchStepSeconds(say);
  // The wipe is handed over with the new shapes, so a call that failed above has not cleared
  // anything.
  const SwarmLayout::RenderResult rendered = s_.swarm.draw(drawn, stepSeconds, wipe);
  const bool trace = text::plainBool(text::trimmed(argumentText(call, "trace_with_cursor").value_or("")));
  // The trace needs the request, a polyline from the renderer and a setting that says yes; a
  // missing setting callback counts as no.
  if (trace && rendered.tracePolyline && s_.sketchTraceEnabled && s_.sketchTraceEnabled())
    s_.swarm.scheduleTrace(*rendered.tracePolyline, rendered.totalSeconds);

  // Whatever is not marked as scene counts as a step shape. With a 100-character `say`, two step
  // shapes and one scene shape read "2 step shapes (fly home in ~11s) + 1 scene shape (stay up for
  // the walkthrough)".
  std::size_t scene = 0;
  for (const auto& s : drawn)
    if (s.persist == SketchPlan::Persist::Scene) ++scene;
  const std::size_t step = drawn.size() - scene;
  std::vector<std::string> parts;
  if (step > 0)
    parts.push_back(std::to_string(step) + " step shape" + (step == 1 ? "" : "s") + " (fly home in ~" +
                    whole(stepSeconds) + "s)");
  if (scene > 0)
    parts.push_back(std::to_string(scene) + " scene shape" + (scene == 1 ? "" : "s") +
                    " (stay up for the walkthrough)");
  std::string joined;
  for (const auto& p : parts) joined += (joined.empty() ? "" : " + ") + p;
  co_return ToolExecutionResult::succeeded(
      std::move(call), "Drawing on the user's screen now — grains from the cloud of Kestro's panel at the top of the "
                       "screen flew out and are "
                       "assembling " +
                           joined + ", each stroke building itself out of particles." +
                           (say.empty() ? kSketchReminder : ""));
}

// Works on its own copy, one shape after another, and keeps their number and order. A shape that
// finds no match keeps its points.
QCoro::Task<std::vector<SketchPlan::Shape>> GuideTools::snappedOutlines(std::vector<SketchPlan::Shape> shapes) {
  for (auto& shape : shapes) {
    // Only solid rectangles and ellipses given by two corners are matched to the interface; an
    // ellipse is matched by its bounding box.
    const bool candidate = (shape.kind == SketchPlan::Kind::Rect || shape.kind == SketchPlan::Kind::Ellipse) &&
                           !shape.dashed && shape.points.size() == 2;
    if (!candidate) continue;
    const Rect model = Rect::fromCorners(shape.points[0], shape.points[1]);
    // The picture stage only where the screen may be captured.
    guides::VisualEdgeSnap* visual = s_.capture.isAvailable() ? s_.visualSnap : nullptr;
    auto snapping = guides::snapToInterface(model, s_.frameChain, visual);
    if (const std::optional<Rect> r = co_await std::move(snapping))
      shape.points = {{r->minX(), r->minY()}, {r->maxX(), r->maxY()}};
  }
  co_return shapes;
}

// --- wait_for_user_step ------------------------------------------------------------------------

QCoro::Task<ToolExecutionResult> GuideTools::waitForUserStep(ToolCall call, ToolCallContext context) {
  const std::string doneWhen = text::trimmed(argumentText(call, "done_when").value_or(""));
  if (doneWhen.empty())
    co_return ToolExecutionResult::failed(std::move(call),
                                          "wait_for_user_step needs 'done_when' — one short sentence naming the "
                                          "visible change you expect when the user completes the step.");
  const double timeout = UserStepWait::clampTimeout(argumentText(call, "timeout_seconds"));
  // The limit in whole seconds for the texts, not a measured time: 45.5 is reported as 45.
  const long long waited = static_cast<long long>(timeout);
  // Must be taken before the wait, as it is compared with the hash of the read made after the
  // user's action.
  const std::optional<std::uint64_t> before = s_.ax.lastContentHash();

  // The call's token ends the wait at once, as a time-out; only while this wait runs.
  auto running = std::make_shared<bool>(true);
  // The callback can outlive this coroutine, so it shares ownership of the flag. Once the flag is
  // false a late cancellation leaves the waiter alone, which may by then be serving another call.
  context.cancel.onCancel([running, waiter = &s_.waiter] {
    if (*running) waiter->cancel();
  });
  std::optional<guides::UserStepWaiter::UserAction> action;
  // With a token that is already cancelled no wait begins; the action stays empty and the call
  // takes the time-out path.
  if (!context.cancel.isCancelled()) {
    auto waiting = s_.waiter.waitForAction(timeout);
    action = co_await std::move(waiting);
  }
  *running = false;

  if (!action) {
    if (s_.receipts)
      s_.receipts("wait_for_user_step", {{"outcome", "timed_out"}, {"waited_s", std::to_string(waited)}}, false,
                  std::nullopt);
    co_return ToolExecutionResult::failed(std::move(call), UserStepWait::timeoutFold(doneWhen, waited));
  }

  // Let the interface settle; a cancellation here does not stop the read-back.
  co_await waitSeconds(s_.scheduler, UserStepWait::settleSeconds, CancellationToken{});

  std::string screenSection;
  // Failing to read the screen does not fail the call: the user did act, so the result still
  // succeeds and only this section's text changes.
  const auto outcome = s_.ax.snapshot();
  if (!outcome.ok()) {
    screenSection = "Couldn't re-read the screen afterwards — take a fresh screen_snapshot if you need element frames.";
  } else {
    const AXSnapshot& snap = *outcome.snapshot;
    // Asked for after the snapshot, so that the hash is the one of the new read.
    const auto after = s_.ax.lastContentHash();
    // "Unchanged" needs both hashes. If either is missing, a change cannot be ruled out and the
    // full description is sent.
    if (after && before && *after == *before) {
      screenSection = "The accessibility read did not change (snapshot " + std::to_string(snap.id) +
                      ") — this app may not expose its UI there; judge from the attached screenshot instead.";
    } else {
      screenSection = ToolOutputBudget::clip(
          "Screen after their action (snapshot " + std::to_string(snap.id) + "):\n" + describeSnapshot(snap), 12000);
    }
  }

  // This text stands unless each step below succeeds: preparing, finding the focused window,
  // capturing and encoding. A screenshot is an extra, so none of these failures ends the call.
  std::string captureNote =
      "No fresh screenshot could be attached (screen viewing may be off) — verify from the accessibility read "
      "above.";
  // A returned string means capture is not ready; an empty optional means it may go ahead.
  const std::optional<std::string> unready = co_await s_.capture.prepare();
  if (!unready) {
    if (const auto window = s_.ax.focusedWindowFrame()) {
      const auto native = s_.capture.captureNative(window->frame, false, false);
      const auto encoded = native ? ScreenRegionCapture::encodeForModel(native->image, native->region) : std::nullopt;
      if (encoded) {
        // The picture is filed under the loop id, not put into this result, which carries only the
        // text about it.
        s_.memory.storePendingImage(context.loopId, encoded->imageData);
        if (const auto front = s_.workspace.frontmostApplication())
          s_.memory.recordLook(front->pid, s_.clock.monotonicNow());
        // The region actually captured, not the window's frame, is the base for the conversion,
        // since it is what the picture shows.
        const Rect& r = encoded->capturedRegion;
        // Points per pixel: a region 1200 points wide in an 800-pixel picture gives 1.500, so with
        // the region at x = 100, image_x 200 is screen_x 100 + 200 * 1.5 = 400. The lower bound of
        // 1 prevents a division by zero.
        const double sx = r.width / std::max(encoded->pixelWidth, 1);
        const double sy = r.height / std::max(encoded->pixelHeight, 1);
        captureNote = "A fresh screenshot of the focused window (" + window->appName +
                      ") is attached to your next message (screen region " + whole(r.x) + "," + whole(r.y) + " " +
                      whole(r.width) + "x" + whole(r.height) +
                      " points). To convert a spot in it to screen points: screen_x = " + whole(r.x) +
                      " + image_x * " + text::fixedDecimals(sx, 3) + ", screen_y = " + whole(r.y) + " + image_y * " +
                      text::fixedDecimals(sy, 3) + ".";
      }
    }
  }

  // Stays empty when the action carried no click position; the receipt then says "keyboard".
  std::optional<UserStepWait::ClickPoint> click;
  if (action->clickTopLeft)
    click = UserStepWait::ClickPoint{static_cast<long long>(std::trunc(action->clickTopLeft->x)),
                                     static_cast<long long>(std::trunc(action->clickTopLeft->y))};
  if (s_.receipts)
    s_.receipts("wait_for_user_step", {{"outcome", "acted"}, {"via", click ? "click" : "keyboard"}}, true,
                std::nullopt);
  co_return ToolExecutionResult::succeeded(std::move(call),
                                           UserStepWait::actedFold(doneWhen, click, screenSection, captureNote));
}

}  // namespace kestro
