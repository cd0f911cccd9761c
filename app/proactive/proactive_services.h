#pragma once
// The proactive assistant as the application creates it at launch, in one bundle: the morning
// card store, the overnight draft runner, the morning-draft presenter over the draft side
// panels, the half-hourly stalled-project nudge, the foreground context monitor and the
// plan-for-today provider. `start()` starts them all in the launch order: the runner's clock and
// wake trigger, the presenter's triggers (a stored plan, the system's wake, the screens' wake,
// the unlock, and one check right after launch), the nudge's clock and the monitor's
// application switches.
//
// The application delegate makes it with the session model:
//
//   auto proactive = ProactiveServices::create({.session = *session, .settings = settings, ...});
//   proactive->runner().nightShiftExecutor = ...;        // the overnight run (the delegate's)
//   proactive->presenter().runDirectly = ...;            // "Do it" on a card (the delegate's)
//   proactive->todayPlan().install(voiceAgent);           // the agent's plan-for-today seam
//   proactive->start();
//
// and fills the session's idle time from the same `Idle` (SessionServices::desktop.
// secondsSinceLastInput = [&idle] { return idle.secondsSinceLastInput(); }).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/hud/draft_satellites.h"
#include "app/proactive/foreground_context_monitor.h"
#include "app/proactive/morning_artifacts.h"
#include "app/proactive/morning_draft_presenter.h"
#include "app/proactive/overnight_draft_runner.h"
#include "app/proactive/proactive_assistant.h"
#include "app/proactive/proactive_context.h"
#include "app/proactive/today_plan_provider.h"
#include "core/proactive/morning_draft_store.h"

namespace kestro {

class AXController;
class BrowserBridge;
class LLMCompletionService;
class MCPRegistry;
class SessionModel;
namespace platform {
class DisplayState;
class Workspace;
}  // namespace platform

class ProactiveServices {
 public:
  struct Dependencies {
    SessionModel& session;
    AppSettings& settings;
    Scheduler& scheduler;
    const Clock& clock;
    platform::Idle& idle;
    platform::DisplayState& display;
    platform::Workspace& workspace;
    SpendLedgerStore& spend;
    // The planning call (LLMCompletionService::sendBatchedUserMessage).
    OvernightDraftRunner::Planner planner;
    ProactiveReceipts receipts;
    std::filesystem::path supportFolder;
    std::string timeZone;  // IANA id; empty: the system's
    ForegroundContextMonitor::Lookups lookups;
    // The display's draft-satellite controller, kept by its owner for the life of these
    // services; none: nothing is placed (and nothing marked shown).
    DraftSatellites* satellites = nullptr;
    // The connected-app toolkits remembered from past use; none: no connected apps.
    std::function<std::vector<std::string>()> knownToolkits;
    // Whether the assistant wrote the file at that path (CreatedDocuments); none: no file counts.
    std::function<bool(const std::string& path)> createdByAssistant;
    // Its coding workspace (the projects folder); files below it count as its own.
    std::filesystem::path workspaceRoot;
    std::int64_t ownPid = 0;  // 0: this process
    // Whether the presenter looks at the system's wake, the screens' wake and the unlock itself;
    // false: its owner calls `presentIfDue` from its own wake handling, after what must go first.
    bool presentOnWakes = true;
  };

  static std::unique_ptr<ProactiveServices> create(Dependencies dependencies);
  ~ProactiveServices();

  void start();

  MorningDraftStore& store() { return *store_; }
  OvernightDraftRunner& runner() { return *runner_; }
  MorningDraftPresenter& presenter() { return *presenter_; }
  ProactiveAssistant& assistant() { return *assistant_; }
  ForegroundContextMonitor& monitor() { return *monitor_; }
  TodayPlanProvider& todayPlan() { return *todayPlan_; }
  MorningArtifacts& artifacts() { return *artifacts_; }

  // The program's: the registry's connected servers, the built-in catalog, the browser's tab over
  // its DevTools port and the focused window's title (either may be absent).
  static ForegroundContextMonitor::Lookups desktopLookups(MCPRegistry& registry, BrowserBridge* browser,
                                                          AXController* accessibility);
  // The planning call of the program's model service.
  static OvernightDraftRunner::Planner plannerOf(LLMCompletionService& llm);

 private:
  explicit ProactiveServices(Dependencies dependencies);

  Dependencies deps_;
  ProactiveContext context_;
  std::unique_ptr<MorningDraftStore> store_;
  std::unique_ptr<MorningArtifacts> artifacts_;
  std::unique_ptr<DraftSatellites> noSatellites_;  // stands in when none is given
  DraftSatellites* satellites_ = nullptr;
  std::unique_ptr<OvernightDraftRunner> runner_;
  std::unique_ptr<MorningDraftPresenter> presenter_;
  std::unique_ptr<ProactiveAssistant> assistant_;
  std::unique_ptr<ForegroundContextMonitor> monitor_;
  std::unique_ptr<TodayPlanProvider> todayPlan_;
  bool started_ = false;
};

}  // namespace kestro
