#include "app/shell/app_delegate.h"

#include <QApplication>
#include <QWidget>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "app/account/managed_session_access.h"
#include "app/account/session_presence.h"
#include "app/account/settings_account_operations.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/mcp/composio_session_healer.h"
#include "app/mcp/composio_session_provisioner.h"
#include "app/mcp/connected_apps.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_launch.h"
#include "app/mcp/mcp_registry.h"
#include "app/mcp/mcp_secret_store.h"
#include "app/llm/llm_completion_service.h"
#include "app/llm/managed_session_tokens.h"
#include "app/memory/memory_extractor.h"
#include "app/memory/memory_maintenance.h"
#include "platform/on_device_model.h"
#include "platform/process_tree.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/net/http_client.h"
#include "app/voice/voice_stack.h"
#include "core/voice/eleven_labs_request.h"
#include "app/logs/launch_profiler.h"
#include "app/logs/receipt_log.h"
#include "app/shell/transcript_window_controller.h"

namespace kestro {

namespace {

// How often ended processes that Kestro adopted are reaped.
constexpr double kOrphanReapSeconds = 10.0;

}  // namespace

AppDelegate& AppDelegate::shared() {
  static AppDelegate* delegate = new AppDelegate();
  return *delegate;
}

// Location joins the delegate with its own subsystem; until then the settings model skips its side
// effects.
AppDelegate::AppDelegate()
    : defaults_(UserDefaults::standard()),
      settings_(std::make_unique<AppSettings>(
          defaults_, KeychainStore::shared(), Clock::system(),
          SettingsServices{.mcpToolTimeout = &MCPRegistry::shared(), .session = &ManagedSessionAccess::shared()})),
      connectedApps_(std::make_unique<ConnectedApps>(ConnectedApps::Services{
          .defaults = defaults_,
          .accountBaseURL = [settings = settings_.get()] { return settings->kestroAPIBaseURL(); },
          .session = ManagedSessionAccess::shared(),
          .registry = MCPRegistry::shared(),
          .store = MCPConfigStore::shared(),
          .secrets = MCPSecretStore::shared(),
          .clock = Clock::system(),
          .resourcesFolder = MCPLaunch::resourcesFolder(),
          .build = ComposioBuildValues{},
      })),
      accountOperations_(std::make_unique<SettingsAccountOperations>(
          *settings_, ManagedSessionAccess::shared(), SessionPresence::standard(),
          ConnectedAppHooks{.configStore = &MCPConfigStore::shared(),
                            .provisioner = &connectedApps_->provisioner(),
                            .registry = &MCPRegistry::shared(),
                            .appResourcePath = MCPLaunch::resourcesFolder()})) {
  connectedApps_->install();
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
  LaunchProfiler::mark("didFinishLaunching");
  // The speech output chain; nothing reaches the sound server before the first line or cue.
  scheduler_ = std::make_unique<QtScheduler>(this);
  orphans_ = std::make_unique<platform::OrphanReaper>();
  scheduler_->every(kOrphanReapSeconds, [reaper = orphans_.get()] { reaper->reap(); });
  voiceHttp_ = std::make_unique<HttpClient>(this);
  voiceStack_ = std::make_unique<VoiceStack>(
      VoiceStack::Services{*settings_, KeychainStore::shared(), SpendLedgerStore::shared(), *voiceHttp_, *scheduler_,
                           Clock::system()},
      VoiceStack::systemBackends(), std::string(ElevenLabsURLBuilder::defaultBaseURL));
  MCPLaunch::startServers(MCPRegistry::shared(), MCPConfigStore::shared(), settings_->mcpToolTimeoutSeconds(),
                          MCPLaunch::resourcesFolder(), &connectedApps_->provisioner(), &connectedApps_->healer());
  llmHttp_ = std::make_unique<HttpClient>(this);
  sessionTokens_ = std::make_unique<AccountSessionTokens>(ManagedSessionAccess::shared());
  onDeviceModel_ = platform::makeSystemOnDeviceModel();
  llm_ = std::make_unique<LLMCompletionService>(LLMCompletionService::Dependencies{
      *settings_, KeychainStore::shared(), *llmHttp_, *sessionTokens_, *onDeviceModel_, *scheduler_, Clock::system(),
      std::string(LLMURLBuilder::anthropicPublicBase), nullptr, {}});
  memoryExtractor_ = std::make_unique<MemoryExtractor>(
      MemoryExtractor::Dependencies{*llm_, *scheduler_, defaults_, MemoryStore::defaultDatabaseURL(),
                                    PendingExtractionStore::defaultDirectory(), {}, {}});
  // Memory housekeeping works on the database file, off the main thread; the sessions earlier
  // runs left unextracted are replayed after it.
  QCoro::connect(launchMemory(), this, [] {});
  LaunchProfiler::mark("didFinishLaunching-end");
  LaunchProfiler::flushSoon(6.0);
}

QCoro::Task<> AppDelegate::launchMemory() {
  QFuture<void> housekeeping = QtConcurrent::run([defaults = &defaults_] {
    MemoryMaintenance::runAtLaunch(std::chrono::system_clock::now(), *defaults, MemoryStore::defaultDatabaseURL());
  });
  co_await housekeeping;
  LaunchProfiler::mark("memory-maintenance-done");
  co_await memoryExtractor_->drainPendingAtLaunch();
}

void AppDelegate::applicationWillTerminate() {
  if (terminated_) return;
  terminated_ = true;
  MCPRegistry::shared().stopAllAtQuit();
  ReceiptLog::flush();
  // The last amounts spent reach the ledger file before the process goes.
  SpendLedgerStore::shared().flush();
}

void AppDelegate::showTranscriptWindow() {
  QWidget* window = TranscriptWindowController::shared().window();
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace kestro
