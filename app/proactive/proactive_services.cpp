#include "app/proactive/proactive_services.h"

#include <QPointer>

#include <unistd.h>

#include "app/automation/ax_controller.h"
#include "app/automation/browser_bridge.h"
#include "app/mcp/mcp_builtin_catalog.h"
#include "app/mcp/mcp_registry.h"
#include "app/llm/llm_completion_service.h"
#include "platform/display_state.h"
#include "platform/workspace.h"

namespace kestro {

namespace {

// Places nothing, so nothing is marked shown.
class NoDraftSatellites final : public DraftSatellites {
 public:
  bool present(const std::vector<MorningDraftItem>&, bool) override { return false; }
};

}  // namespace

std::unique_ptr<ProactiveServices> ProactiveServices::create(Dependencies dependencies) {
  return std::unique_ptr<ProactiveServices>(new ProactiveServices(std::move(dependencies)));
}

ProactiveServices::ProactiveServices(Dependencies d)
    : deps_(std::move(d)),
      context_{deps_.settings, deps_.scheduler, deps_.clock,          deps_.idle,
               deps_.spend,    deps_.receipts,  deps_.supportFolder, deps_.timeZone} {
  store_ = std::make_unique<MorningDraftStore>(deps_.supportFolder / MorningDraftStore::fileName, deps_.clock.now());
  artifacts_ = std::make_unique<MorningArtifacts>(deps_.supportFolder / MorningArtifacts::fileName,
                                                  deps_.createdByAssistant, deps_.workspaceRoot);
  if (!deps_.satellites) noSatellites_ = std::make_unique<NoDraftSatellites>();
  satellites_ = deps_.satellites ? deps_.satellites : noSatellites_.get();
  runner_ = std::make_unique<OvernightDraftRunner>(
      &deps_.session, OvernightDraftRunner::Services{context_, *store_, *artifacts_, deps_.planner, deps_.knownToolkits});
  platform::Workspace* workspace = &deps_.workspace;
  presenter_ = std::make_unique<MorningDraftPresenter>(&deps_.session, context_, *store_, *satellites_, *artifacts_,
                                                       [workspace](const std::string& url) { workspace->openURL(url); });
  assistant_ = std::make_unique<ProactiveAssistant>(&deps_.session, context_);
  monitor_ = std::make_unique<ForegroundContextMonitor>(&deps_.session, context_, deps_.workspace, deps_.lookups,
                                                        deps_.ownPid ? deps_.ownPid : static_cast<std::int64_t>(::getpid()));
  todayPlan_ = std::make_unique<TodayPlanProvider>(*store_, deps_.clock, deps_.timeZone);
}

ProactiveServices::~ProactiveServices() = default;

void ProactiveServices::start() {
  if (started_) return;
  started_ = true;
  runner_->start(&deps_.display);
  QPointer<MorningDraftPresenter> presenter(presenter_.get());
  const Clock* clock = &deps_.clock;
  auto presentNow = [presenter, clock] {
    if (presenter) presenter->presentIfDue(clock->now());
  };
  runner_->onDraftsReady = presentNow;
  deps_.scheduler.after(0, presentNow);
  if (deps_.presentOnWakes) {
    QObject::connect(&deps_.display, &platform::DisplayState::didWake, presenter_.get(), presentNow);
    QObject::connect(&deps_.display, &platform::DisplayState::screensDidWake, presenter_.get(), presentNow);
    QObject::connect(&deps_.display, &platform::DisplayState::screenUnlocked, presenter_.get(), presentNow);
  }
  assistant_->start();
  monitor_->start();
}

ForegroundContextMonitor::Lookups ProactiveServices::desktopLookups(MCPRegistry& registry, BrowserBridge* browser,
                                                                   AXController* accessibility) {
  ForegroundContextMonitor::Lookups lookups;
  if (browser) {
    lookups.frontmostBrowser = [browser] { return browser->frontmostBrowserLabel(); };
    lookups.currentTabHost = [browser]() -> QCoro::Task<std::optional<std::string>> {
      BrowserBridge::Result<BrowserBridge::TabContext> tab = co_await browser->currentTabURLAnyScheme();
      const auto* context = std::get_if<BrowserBridge::TabContext>(&tab);
      if (!context || context->url.host().isEmpty()) co_return std::nullopt;
      co_return context->url.host().toStdString();
    };
  }
  if (accessibility) lookups.focusedWindowTitle = [accessibility] { return accessibility->focusedWindowTitle(); };
  lookups.connectedServerIDs = [&registry] {
    std::vector<std::string> ids;
    for (const MCPRegistry::StatusEntry& entry : registry.statusForUI())
      if (entry.status.kind == MCPRegistry::ServerStatus::Kind::connected) ids.push_back(entry.serverID);
    return ids;
  };
  lookups.catalog = [] { return MCPBuiltinCatalog::builtIn(); };
  return lookups;
}

OvernightDraftRunner::Planner ProactiveServices::plannerOf(LLMCompletionService& llm) {
  return [&llm](BatchedRequest request) { return llm.sendBatchedUserMessage(std::move(request)); };
}

}  // namespace kestro
