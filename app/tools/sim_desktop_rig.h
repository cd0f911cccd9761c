#pragma once
// Shared by tests (header only, included by *_test.cpp files): the simulated desktop the screen
// tools drive, with a "Setup" window in front holding one "Next" button, and the screen tools
// over it. The accessibility walk's clock moves with the simulated applications' slowness; input
// events are stamped with the test's manual clock.
//
//   testing::SimSetupDesktop desktop{scheduler, clock, TurnRoutingContext::shared()};
//   desktop.screenTools.registerInto(router.handlers());
//   ... a press of the button shows in desktop.next->pressCount.

#include <QColor>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/automation/ax_controller.h"
#include "app/automation/input_engines.h"
#include "app/automation/screen_region_capture.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/tools/screen_tools.h"
#include "core/intents/turn_routing_context.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_input_events.h"
#include "platform/sim/sim_pointer.h"
#include "platform/sim/sim_screen_capture.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_workspace.h"

namespace kestro::testing {

struct SimSetupDesktop {
  SimSetupDesktop(Scheduler& scheduler, ManualClock& clock, TurnRoutingContext& turn)
      : clock(clock),
        clicks{input, pointer, scheduler},
        scrolls{input, pointer, scheduler},
        screenTools{ScreenTools::Services{
            controller, clicks, scrolls, keys, zooms, regions, workspace, pointer, screens, scheduler, clock,
            [](double) -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; }, turn,
            [](std::string_view, const ReceiptDetail&, bool, std::optional<std::string>) {}, ScreenToolHooks{}}} {
    using platform::SimAXNode;
    ax.setElapse([this](double s) { bootNow += std::chrono::nanoseconds(std::int64_t(s * 1e9)); });
    app = ax.addApplication(42);
    window = app->add(SimAXNode::make("AXWindow", "Setup"));
    window->setFrame({100, 100, 600, 400});
    app->focusedWindow = window;
    next = window->add(SimAXNode::make("AXButton", std::string("Next")));
    workspace.activate(platform::SimWorkspace::app("/usr/bin/setup", "Setup", 42));
    capture.paint({0, 0, 1440, 900}, QColor(0, 128, 0));
  }

  ManualClock& clock;
  platform::SimAccessibility ax;
  platform::SimWorkspace workspace;
  BootInstant bootNow{};
  AXController controller{ax, workspace, {.now = [this] { return bootNow; }, .ownPid = 7}};
  platform::SimInputEvents input{
      [this] { return std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count(); }};
  platform::SimPointer pointer;
  platform::SimScreens screens;
  platform::SimScreenCapture capture;
  ScreenRegionCapture regions{capture, screens};
  ClickEngine clicks;
  ScrollEngine scrolls;
  KeyPressEngine keys{input};
  ZoomEngine zooms{input};
  ScreenTools screenTools;
  std::shared_ptr<platform::SimAXNode> app, window, next;
};

}  // namespace kestro::testing
