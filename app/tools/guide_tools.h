#pragma once
// The tools with which a model shows the user where things are, without acting for them:
//   point_at_element, point_at_rect   grains of the notch cloud ring, arrow-point at or underline
//                                     an element of the last accessibility snapshot, or a
//                                     rectangle read off a screenshot (snapped to the real edges)
//   draw_sketch                       shapes drawn with grains, step ink flying home after the
//                                     beat, scene ink staying; also wipes the ink
//   wait_for_user_step                waits for the user's own click or key press, then re-reads
//                                     the screen and attaches a fresh screenshot for the next step
// They never click and never move the user's pointer (a sketch's cursor trace aside, when the
// model asks and the setting allows). Nothing is thrown: every refusal is a failed result.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/automation/ax_controller.h"
#include "app/automation/screen_region_capture.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/tools/file_tools.h"
#include "app/tools/tool_handler_table.h"
#include "app/tools/view_screen_memory.h"
#include "core/hud/swarm_layout.h"

namespace kestro {

namespace platform {
class Screens;
class Workspace;
}  // namespace platform
namespace guides {
class FrameChainReader;
class UserStepWaiter;
class VisualEdgeSnap;
}  // namespace guides

class GuideTools {
 public:
  struct Services {
    AXController& ax;
    const platform::Screens& screens;
    SwarmLayout::PointingSwarm& swarm;
    guides::UserStepWaiter& waiter;
    ScreenRegionCapture& capture;
    // Where a wait's screenshot waits for the calling loop's next request.
    ViewScreenMemory& memory;
    platform::Workspace& workspace;
    Scheduler& scheduler;
    const Clock& clock;
    // The accessibility frames under a point (the first snap); none skips it.
    guides::FrameChainReader* frameChain = nullptr;
    // The snap to box edges in a capture (the second snap); none skips it.
    guides::VisualEdgeSnap* visualSnap = nullptr;
    // Whether a sketch may carry the real cursor along its outline (the setting).
    std::function<bool()> sketchTraceEnabled = [] { return true; };
    // Wipes the sketch overlay's ink (the swarm is cleared by these tools themselves).
    std::function<void()> clearSketchOverlay;
    ReceiptSink receipts = receiptLogSink();
  };

  explicit GuideTools(Services services);
  void registerInto(ToolHandlerTable& table);

  QCoro::Task<ToolExecutionResult> pointAtElement(ToolCall call);
  QCoro::Task<ToolExecutionResult> pointAtRect(ToolCall call);
  QCoro::Task<ToolExecutionResult> drawSketch(ToolCall call);
  QCoro::Task<ToolExecutionResult> waitForUserStep(ToolCall call, ToolCallContext context);

  // The screens' frames in global top-left points, primary first.
  std::vector<Rect> topLeftScreenRects() const;
  // The sketch overlay and the swarm wiped (after a scroll or zoom moved what they pointed at).
  void clearGuideOverlays();

  // The style words the swarm knows; anything else rings.
  static std::string guideStyle(const ToolCall& call);
  // How long a point stays for the words said with it (4.5 s when nothing is said).
  static double pointSeconds(std::string_view say);
  // How long step ink stays for the words said with it (6.5 s when nothing is said).
  static double sketchStepSeconds(std::string_view say);

 private:
  QCoro::Task<ToolExecutionResult> showGuide(ToolCall call, Rect rect, std::optional<std::string> note,
                                             std::string subject, std::string style, bool snap);
  QCoro::Task<std::vector<SketchPlan::Shape>> snappedOutlines(std::vector<SketchPlan::Shape> shapes);

  Services s_;
};

}  // namespace kestro
