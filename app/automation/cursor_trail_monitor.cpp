/*
 * Feeds pointer movements into a trail and, on request, turns that trail into one text block with
 * an optional picture. Input events reach record(), which stamps them with the clock;
 * spatialContext() later queries the same trail with the same clock. It picks a fresh loop, a
 * remembered loop or a resting pointer, in an order that depends on what is remembered, and builds
 * text, picture, receipt and echo from one clamped region. With none of these, hoverContext()
 * describes the spot under the pointer, or the keyboard focus where the pointer can't be read.
 */
#include "app/automation/cursor_trail_monitor.h"

#include "app/automation/ax_controller.h"
#include "app/automation/screen_region_capture.h"
#include "app/base/clock.h"
#include "core/automation/spatial_context_text.h"
#include "core/text/text.h"
#include "platform/input_monitor.h"
#include "platform/pointer.h"
#include "platform/screens.h"
#include "platform/workspace.h"

namespace kestro {

namespace Text = SpatialContextText;

CursorTrailMonitor::CursorTrailMonitor(Services services) : services_(std::move(services)) {}

CursorTrailMonitor::~CursorTrailMonitor() {
  // The handler captures this, so it must be unregistered before the members go. The referenced
  // services therefore have to outlive this object.
  if (token_) services_.monitor.removeMonitor(*token_);
}

// Samples and queries must share this time base, because the trail judges a gesture by the age of
// its points.
double CursorTrailMonitor::now() const {
  return std::chrono::duration<double>(services_.clock.now().time_since_epoch()).count();
}

void CursorTrailMonitor::start() {
  // A second registration would record each movement twice and overwrite the token, leaving the
  // first handler registered after destruction.
  if (token_) return;
  token_ = services_.monitor.addMonitor(
      platform::MouseMovedMask,
      [this](const platform::InputEvent& event) {
        // An event without a location falls back to the pointer's current position; if that can't
        // be read either, the sample is dropped.
        if (event.location) record(*event.location);
        else if (services_.pointer.isAvailable()) record(services_.pointer.position());
      },
      platform::GlobalInputMonitor::Scope::AllApplications);
}

void CursorTrailMonitor::record(Point at) { trail_.add(at.x, at.y, now()); }

bool CursorTrailMonitor::activeSpatialGesture() const {
  const auto gesture = trail_.gesture(now());
  // Plain movement doesn't count, and neither does a loop that is merely remembered.
  return gesture && gesture->kind != CursorTrail::Gesture::Kind::moving;
}

Rect CursorTrailMonitor::clamped(Rect rect, const std::vector<Rect>& screens) {
  std::optional<Rect> best;
  for (const Rect& screen : screens) {
    const Rect overlap = rect.intersected(screen);
    // Skipping empty overlaps leaves best unset when no screen matches, which is what returns the
    // rect unchanged below.
    if (overlap.isEmpty()) continue;
    // A rect from x=1400 to 1648, 100 high, on screens split at x=1440 overlaps them by 4,000 and
    // 20,800, so the second wins and the result starts at 1440.
    if (!best || overlap.area() > best->area()) best = overlap;
  }
  return best.value_or(rect);
}

Rect CursorTrailMonitor::clampedToScreens(Rect rect) const {
  // Screen frames are global top-left points already.
  return clamped(rect, platform::screenFrames(services_.screens.screens()));
}

std::optional<CursorTrailMonitor::SpatialContext> CursorTrailMonitor::spatialContext(bool allowRecalledCircle) {
  std::optional<std::string> selection;
  if (auto selected = services_.ax.focusedSelectedText(selectionLimit)) selection = Text::selectionNote(*selected);

  // One timestamp serves all the trail queries, so the loop memory and the current gesture are
  // judged at the same moment.
  const double at = now();
  trail_.refreshCircleMemory(at);
  // Without permission the remembered loop is neither used nor forgotten here, so a later call
  // that allows it can still find it.
  const auto recalled = allowRecalledCircle ? trail_.recalledCircle(at) : std::nullopt;
  const auto gesture = trail_.gesture(at);

  using Kind = CursorTrail::Gesture::Kind;
  Text::Case gestureCase;
  Rect region;
  if (gesture && gesture->kind == Kind::circled) {
    gestureCase = Text::Case::circled;
    region = Text::regionFor(gestureCase, gesture->rect, {});
    // This loop is being answered now, so its remembered copy is dropped as well.
    trail_.forgetRecalledCircle();
  } else if (gesture && gesture->kind == Kind::dwelling && !recalled) {
    // A remembered loop outranks a resting pointer: someone who circles and then pauses means the
    // loop. When recall isn't allowed, recalled is empty and the dwell is used.
    gestureCase = Text::Case::dwelling;
    region = Text::regionFor(gestureCase, {}, gesture->point);
  } else if (recalled) {
    gestureCase = Text::Case::recalled;
    region = Text::regionFor(gestureCase, recalled->rect, {});
    // A remembered loop serves one answer only.
    trail_.forgetRecalledCircle();
  } else {
    return hoverContext(selection);
  }

  // Clamping comes before everything else, so the text, element list, picture, receipt and echo
  // all describe the same rect.
  region = clampedToScreens(region);
  std::vector<std::string> parts{Text::header(gestureCase, region)};
  if (selection) parts.push_back(*selection);
  if (auto summary = elementsSummary(region)) parts.push_back(std::move(*summary));
  std::optional<QByteArray> image = regionScreenshot(region, gestureCase == Text::Case::dwelling);
  // The note is added only with a picture in hand, so the text never promises a missing one.
  if (image) parts.emplace_back(Text::screenshotNote);

  if (services_.receipts)
    services_.receipts("spatial_context",
                       {{"gesture", std::string(Text::receiptGesture(gestureCase))},
                        {"region", Text::receiptRegion(region)},
                        {"image_bytes", std::to_string(image ? image->size() : 0)}},
                       true, std::nullopt);

  if (gestureCase == Text::Case::circled && services_.drawEcho) {
    SketchPlan::Shape echo;
    echo.kind = SketchPlan::Kind::Rect;
    // Two opposite corners describe the rectangle: a region at 276,176 of 248 by 248 gives
    // (276,176) and (524,424).
    echo.points = {{region.minX(), region.minY()}, {region.maxX(), region.maxY()}};
    echo.color = "amber";
    echo.dashed = true;
    echo.filled = false;
    echo.persist = SketchPlan::Persist::Step;
    services_.drawEcho({echo}, echoStepSeconds, false);
  }
  return SpatialContext{text::join(parts, " "), std::move(image)};
}

std::optional<CursorTrailMonitor::SpatialContext> CursorTrailMonitor::hoverContext(
    const std::optional<std::string>& selection) {
  // The view borrows the string's characters, so the string must outlive each use of the view.
  const auto view = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  // An app is named only if it is frontmost and owns the element; a blank name counts as none.
  const auto appNameOf = [&](std::int64_t pid) -> std::optional<std::string> {
    if (const auto front = services_.workspace.frontmostApplication(); front && front->pid == pid) {
      const std::string name = text::trimmed(front->name);
      if (!name.empty()) return name;
    }
    return std::nullopt;
  };
  if (!services_.pointer.isAvailable()) {
    // A desktop that moves the pointer for Kestro but shows it only over Kestro's own windows
    // (Wayland): the keyboard focus stands in for it, and the block says so.
    if (services_.pointer.canMove()) {
      const auto focus = services_.ax.focusedElementInfo();
      const std::optional<std::string> appName = focus ? appNameOf(focus->pid) : std::nullopt;
      std::vector<std::string> parts{focus ? Text::focusInstead(view(focus->label), view(focus->role), view(appName))
                                           : Text::focusInstead(std::nullopt, std::nullopt, std::nullopt)};
      if (selection) parts.push_back(*selection);
      if (services_.receipts)
        services_.receipts("spatial_context", {{"gesture", "focus"}, {"region", "0,0,0x0"}, {"image_bytes", "0"}}, true,
                           std::nullopt);
      return SpatialContext{text::join(parts, " "), std::nullopt};
    }
    // With neither a readable pointer nor one that can be moved, the selection note is the whole
    // answer, and without a selection there is none.
    if (selection) return SpatialContext{*selection, std::nullopt};
    return std::nullopt;
  }
  const Point pointer = services_.pointer.position();
  // Stays empty if no element can be read at the pointer, and the block then gives just the
  // coordinates.
  std::string over;
  if (const auto info = services_.ax.elementInfo(pointer.x, pointer.y)) {
    const std::optional<std::string> appName = appNameOf(info->pid);
    over = Text::overPart(view(info->label), view(info->role), view(appName));
  }
  std::vector<std::string> parts{Text::hover(pointer, over)};
  if (selection) parts.push_back(*selection);
  // The casts cut off fractions, so x=320.7 is recorded as 320; the size 0x0 marks a spot rather
  // than an area.
  if (services_.receipts)
    services_.receipts("spatial_context",
                       {{"gesture", "hover"},
                        {"region", std::to_string(static_cast<long long>(pointer.x)) + "," +
                                       std::to_string(static_cast<long long>(pointer.y)) + ",0x0"},
                        {"image_bytes", "0"}},
                       true, std::nullopt);
  return SpatialContext{text::join(parts, " "), std::nullopt};
}

std::optional<std::string> CursorTrailMonitor::elementsSummary(Rect region) {
  const auto outcome = services_.ax.snapshot();
  if (!outcome.snapshot) return std::nullopt;
  const AXController::Snapshot& snapshot = *outcome.snapshot;
  std::vector<std::string> items;
  for (const auto& element : snapshot.elements) {
    // The limit counts elements that touch the region, not elements looked at, so a match late in
    // the snapshot can still be listed.
    if (items.size() >= maxElements) break;
    // Only while the reader's cache still belongs to this snapshot (elementFrame checks).
    const auto frame = services_.ax.elementFrame(snapshot.id, element.index);
    if (!frame || !frame->intersects(region)) continue;
    items.push_back(Text::elementItem(element.label, element.role));
  }
  if (items.empty()) return std::nullopt;
  return Text::elementsSummary(snapshot.appName, items);
}

std::optional<QByteArray> CursorTrailMonitor::regionScreenshot(Rect region, bool includeCursor) {
  if (!services_.capture.capturesWithoutAsking()) return std::nullopt;
  // The false keeps the program's own windows in the picture.
  const auto native = services_.capture.captureNative(region, false, includeCursor);
  if (!native) return std::nullopt;
  std::optional<QByteArray> image;
  if (services_.encode) {
    image = services_.encode(native->image, native->region);
  } else if (auto encoded = ScreenRegionCapture::encodeForModel(native->image, native->region)) {
    image = std::move(encoded->imageData);
  }
  // Exactly 4,000,000 bytes still pass; one more drops the picture while the text answer goes on.
  if (!image || std::size_t(image->size()) > maxImageBytes) return std::nullopt;
  return image;
}

}  // namespace kestro
