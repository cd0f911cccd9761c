#pragma once
// The tools through which a model reads and works the application in front:
//   screen_snapshot, screen_act   the accessibility snapshot and an action on one element
//   view_screen                   a picture of the focused window or a region, for the next step
//   screen_scroll, screen_zoom, press_key   moving what the app shows
//   screen_click_at               a coordinate click, grounded by a recent view_screen
// Every action re-reads the screen after a settle (250 ms after a press, 350 ms after a click,
// scroll, zoom or the last key) and folds what changed into its answer. The loops' gate and
// permission pre-flight run before these routines; the routines repeat none of it. Nothing is
// thrown: every refusal is a result whose success is false.

#include <functional>
#include <optional>
#include <string>

#include "app/automation/ax_controller.h"
#include "app/automation/input_engines.h"
#include "app/automation/screen_region_capture.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/tools/file_tools.h"
#include "app/tools/tool_handler_table.h"
#include "app/tools/view_screen_memory.h"
#include "core/automation/screen_text.h"
#include "core/intents/turn_routing_context.h"

namespace kestro {

namespace platform {
class Pointer;
class Screens;
class Workspace;
}  // namespace platform

// The overlays the screen tools touch, installed by the application (recording fakes in tests).
struct ScreenToolHooks {
  // Clears the sketch overlay and the pointing swarm, where shown (after a scroll or zoom).
  std::function<void()> clearGuideOverlays;
  // The on-screen highlight overlay: whether it shows highlights, a refresh after a press, and
  // a re-read after a scroll.
  std::function<bool()> highlightShown;
  std::function<void()> highlightScheduleRefresh;
  std::function<void()> highlightNoteScrolled;
};

class ScreenTools {
 public:
  // The browser tab's http(s) address within a bound (BrowserBridge::currentTabURLStringBounded).
  using TabURLReader = std::function<QCoro::Task<std::optional<std::string>>(double within)>;

  struct Services {
    AXController& ax;
    ClickEngine& clicks;
    ScrollEngine& scrolls;
    KeyPressEngine& keys;
    ZoomEngine& zooms;
    ScreenRegionCapture& capture;
    platform::Workspace& workspace;
    platform::Pointer& pointer;
    const platform::Screens& screens;
    Scheduler& scheduler;
    const Clock& clock;
    TabURLReader tabURL;  // may be empty: no tab line
    TurnRoutingContext& turn = TurnRoutingContext::shared();
    ReceiptSink receipts = receiptLogSink();
    ScreenToolHooks hooks = {};
  };

  explicit ScreenTools(Services services);
  void registerInto(ToolHandlerTable& table);

  QCoro::Task<ToolExecutionResult> screenSnapshot(ToolCall call);
  QCoro::Task<ToolExecutionResult> screenAct(ToolCall call, CancellationToken cancel = {});
  QCoro::Task<ToolExecutionResult> viewScreen(ToolCall call, ToolCallContext context);
  QCoro::Task<ToolExecutionResult> screenScroll(ToolCall call, CancellationToken cancel = {});
  QCoro::Task<ToolExecutionResult> screenZoom(ToolCall call, CancellationToken cancel = {});
  QCoro::Task<ToolExecutionResult> pressKey(ToolCall call, CancellationToken cancel = {});
  QCoro::Task<ToolExecutionResult> screenClickAt(ToolCall call, CancellationToken cancel = {});

  // The images and the look record (the user-step wait stores into them too; the loops take
  // their images before each model step).
  ViewScreenMemory& viewScreenMemory() { return memory_; }
  EscapeHintMemory& escapeHints() { return escapeHints_; }
  // A view_screen of this process at most 90 seconds ago.
  bool viewScreenGrounded(std::int64_t frontPid) const;
  // Forgets the look and clears the guide overlays (scrolls and zooms move what was looked at).
  void invalidateViewScreenGrounding();

 private:
  QCoro::Task<ToolExecutionResult> screenScrollSweep(ToolCall call, ScrollPlan plan, int times, Point target,
                                                     std::optional<std::uint64_t> baseline, CancellationToken cancel);
  // The re-read after an action: the folded text, or the sentence that says it failed.
  std::string reread(const std::string& message, std::string_view afterWhat, std::optional<std::uint64_t> preActionHash,
                     std::string_view failureTail);

  Services s_;
  ViewScreenMemory memory_;
  EscapeHintMemory escapeHints_;
};

}  // namespace kestro
