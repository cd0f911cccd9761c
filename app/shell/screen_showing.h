#pragma once
// What Kestro shows on the screen beside the notch panel, built once at launch and kept for the
// life of the process: the pointing swarm and its grain source, the swarm self-test, the agent
// satellites with their presenter, the morning-draft satellites, and the pointing, sketching and
// waiting tools registered into the router. The application delegate creates it and calls each
// step in its place in the start-up sequence. Main thread only.

#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "app/tools/guide_tools.h"

namespace kestro {

class AgentSatelliteController;
class AgentSatellitePresenter;
class AgentThreadManager;
class DovoriSwarmController;
class DraftSatelliteController;
class FloatingHUDController;
class SwarmGrainCloud;

namespace guides {
class MouseGuide;
}
namespace platform {
class DisplayState;
class Pointer;
class Screens;
class WindowSystem;
class Workspace;
}  // namespace platform

class ScreenShowing final : public QObject {
  Q_OBJECT
 public:
  // The swarm self-test's rectangle, note, seconds and style.
  static constexpr Rect kSelfTestRect{620, 360, 260, 150};

  struct Services {
    const platform::Screens& screens;
    platform::WindowSystem* windowSystem;  // none: overlays never shaped to their ink
    platform::DisplayState& display;
    platform::Workspace& workspace;
    Scheduler& scheduler;
    const Clock& clock;
    // The guided real cursor a sketch's trace moves.
    guides::MouseGuide& mouseGuide;
  };

  explicit ScreenShowing(Services services, QObject* parent = nullptr);
  ~ScreenShowing() override;

  DovoriSwarmController& swarm() { return *swarm_; }
  AgentSatelliteController& agentSatellites() { return *agentSatellites_; }
  // The morning drafts' satellites (the morning-draft presenter takes them over).
  DraftSatelliteController& draftSatellites() { return *draftSatellites_; }
  AgentSatellitePresenter* satellitePresenter() const { return presenter_.get(); }

  // Grains come from the notch display's cloud while `hud` answers a built panel.
  void installGrainSource(std::function<FloatingHUDController*()> hud);
  // With KESTRO_SWARM_SELFTEST=1 only: `presentHUD` after 3 s, the swarm rings the self-test
  // rectangle after 4.5 s.
  void scheduleSwarmSelfTest(std::function<void()> presentHUD);
  // The presenter over the thread manager; conversations start through `startConversation`, and
  // `tell` shows the user why an Open opened nothing.
  AgentSatellitePresenter& createSatellitePresenter(AgentThreadManager& threads,
                                                    std::function<void(const std::string&)> startConversation,
                                                    std::function<void(const std::string&)> tell);

  struct ToolInputs {
    AXController& ax;
    ScreenRegionCapture& capture;
    guides::UserStepWaiter& waiter;
    ViewScreenMemory& memory;
    guides::FrameChainReader* frameChain = nullptr;
    guides::VisualEdgeSnap* visualSnap = nullptr;
    std::function<bool()> sketchTraceEnabled = [] { return true; };
    std::function<void()> clearSketchOverlay;
    ReceiptSink receipts = receiptLogSink();
  };
  // point_at_element, point_at_rect, draw_sketch and wait_for_user_step.
  void registerGuideTools(ToolHandlerTable& table, ToolInputs inputs);
  // The screen tools' hook: the sketch overlay and the swarm wiped.
  std::function<void()> clearGuideOverlays();
  GuideTools* guideTools() const { return guideTools_.get(); }

 private:
  Services s_;
  std::unique_ptr<DovoriSwarmController> swarm_;
  std::unique_ptr<AgentSatelliteController> agentSatellites_;
  std::unique_ptr<DraftSatelliteController> draftSatellites_;
  std::unique_ptr<QObject> threadSource_;
  std::unique_ptr<AgentSatellitePresenter> presenter_;
  std::unique_ptr<GuideTools> guideTools_;
  std::unique_ptr<SwarmGrainCloud> cloud_;
  ScheduledWork presentWork_;
  ScheduledWork pointWork_;
};

}  // namespace kestro
