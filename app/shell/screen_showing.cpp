#include "app/shell/screen_showing.h"

#include <QCoro/QCoroTask>

#include <cstdlib>

#include "app/guides/mouse_guide.h"
#include "app/hud/agent_satellite_controller.h"
#include "app/hud/agent_satellite_presenter.h"
#include "app/hud/dovori_cloud_model.h"
#include "app/hud/dovori_swarm_controller.h"
#include "app/hud/draft_satellite_controller.h"
#include "app/hud/floating_hud_controller.h"
#include "app/threads/agent_thread_manager.h"
#include "platform/display_state.h"

namespace kestro {

namespace {

// The thread manager as the satellites follow it.
class ManagerThreadSource final : public AgentThreadSource {
 public:
  explicit ManagerThreadSource(AgentThreadManager& manager) : manager_(manager) {
    connect(&manager_, &AgentThreadManager::threadsChanged, this, &AgentThreadSource::threadsChanged);
  }
  std::vector<AgentThread> threads() const override { return manager_.threads(); }
  void pause(const std::string& id) override { manager_.pause(id); }
  void resumePaused(const std::string& id) override { manager_.resumePaused(id); }
  void cancel(const std::string& id) override { manager_.cancel(id); }
  bool retry(const std::string& id) override { return manager_.retry(id); }

 private:
  AgentThreadManager& manager_;
};

// The notch display's engine, whichever panel is built now.
class HUDGrainCloud final : public SwarmGrainCloud {
 public:
  explicit HUDGrainCloud(std::function<FloatingHUDController*()> hud) : hud_(std::move(hud)) {}
  DovoriEngine* engine() const {
    FloatingHUDController* hud = hud_ ? hud_() : nullptr;
    return hud && hud->cloud() ? &hud->cloud()->engine() : nullptr;
  }
  std::vector<DovoriEngine::LentGrain> lendGrains(int count) override {
    DovoriEngine* e = engine();
    return e ? e->lendGrains(count) : std::vector<DovoriEngine::LentGrain>{};
  }
  void returnGrains(const std::vector<int>& indices) override {
    if (DovoriEngine* e = engine()) e->returnGrains(indices);
  }
  void absorbPulse() override {
    if (DovoriEngine* e = engine()) e->absorbPulse();
  }
  std::function<FloatingHUDController*()> hud_;
};

}  // namespace

ScreenShowing::ScreenShowing(Services services, QObject* parent) : QObject(parent), s_(services) {
  guides::MouseGuide* guide = &s_.mouseGuide;
  swarm_ = std::make_unique<DovoriSwarmController>(DovoriSwarmController::Services{
      s_.screens, s_.scheduler, s_.clock, s_.windowSystem,
      [this, guide](std::vector<Point> polyline) { QCoro::connect(guide->trace(std::move(polyline)), this, [](bool) {}); },
      {}});
  agentSatellites_ = std::make_unique<AgentSatelliteController>(s_.screens, s_.display, s_.scheduler);
  draftSatellites_ = std::make_unique<DraftSatelliteController>(s_.screens, s_.display, s_.scheduler);
  // The agent satellites follow the drafts in the row.
  agentSatellites_->siblingLeadingCount = [drafts = draftSatellites_.get()] {
    return static_cast<int>(drafts->panelCount());
  };
}

ScreenShowing::~ScreenShowing() {
  presentWork_.cancel();
  pointWork_.cancel();
}

void ScreenShowing::installGrainSource(std::function<FloatingHUDController*()> hud) {
  auto cloud = std::make_unique<HUDGrainCloud>(hud);
  HUDGrainCloud* raw = cloud.get();
  cloud_ = std::move(cloud);
  swarm_->grainSource = [raw, hud]() -> std::optional<DovoriSwarmController::GrainSourceAnswer> {
    FloatingHUDController* h = hud ? hud() : nullptr;
    if (!h || !h->cloud() || !h->panel()) return std::nullopt;
    const std::optional<Rect> frame = h->panelFrame();
    if (!frame) return std::nullopt;
    return DovoriSwarmController::GrainSourceAnswer{raw, *frame, h->cloud()->engine().geo.notchH};
  };
}

void ScreenShowing::scheduleSwarmSelfTest(std::function<void()> presentHUD) {
  const char* flag = std::getenv("KESTRO_SWARM_SELFTEST");
  if (!flag || std::string(flag) != "1") return;
  presentWork_ = s_.scheduler.after(3.0, [presentHUD] {
    if (presentHUD) presentHUD();
  });
  DovoriSwarmController* swarm = swarm_.get();
  pointWork_ = s_.scheduler.after(4.5, [swarm] {
    swarm->point(kSelfTestRect, std::string("swarm self-test"), 30.0, "ring");
  });
}

AgentSatellitePresenter& ScreenShowing::createSatellitePresenter(
    AgentThreadManager& threads, std::function<void(const std::string&)> startConversation,
    std::function<void(const std::string&)> tell) {
  auto source = std::make_unique<ManagerThreadSource>(threads);
  AgentThreadSource& ref = *source;
  threadSource_ = std::move(source);
  platform::DisplayState* display = &s_.display;
  AgentSatellitePresenter::Services services{ref, *agentSatellites_, s_.workspace, std::move(startConversation),
                                             [display] { return display->isDark(); }};
  services.tell = std::move(tell);
  presenter_ = std::make_unique<AgentSatellitePresenter>(std::move(services));
  return *presenter_;
}

void ScreenShowing::registerGuideTools(ToolHandlerTable& table, ToolInputs in) {
  guideTools_ = std::make_unique<GuideTools>(GuideTools::Services{
      in.ax, s_.screens, *swarm_, in.waiter, in.capture, in.memory, s_.workspace, s_.scheduler, s_.clock,
      in.frameChain, in.visualSnap, std::move(in.sketchTraceEnabled), std::move(in.clearSketchOverlay),
      std::move(in.receipts)});
  guideTools_->registerInto(table);
}

std::function<void()> ScreenShowing::clearGuideOverlays() {
  return [this] {
    if (guideTools_) {
      guideTools_->clearGuideOverlays();
    } else {
      swarm_->clearAll();
    }
  };
}

}  // namespace kestro
