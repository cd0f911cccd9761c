#include "app/shell/app_delegate.h"

#include <QApplication>
#include <QWidget>

#include "app/account/managed_session_access.h"
#include "app/account/session_presence.h"
#include "app/account/settings_account_operations.h"
#include "app/base/clock.h"
#include "app/base/user_defaults.h"
#include "app/mcp/mcp_config_store.h"
#include "app/mcp/mcp_launch.h"
#include "app/mcp/mcp_registry.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/shell/launch_profiler.h"
#include "app/shell/receipt_log.h"
#include "app/shell/transcript_window_controller.h"

namespace kestro {

AppDelegate& AppDelegate::shared() {
  static AppDelegate* delegate = new AppDelegate();
  return *delegate;
}

// Location joins the delegate with its own subsystem; until then the settings model skips its side
// effects. Sign-out reloads connected-app servers once their provisioner joins too.
AppDelegate::AppDelegate()
    : defaults_(UserDefaults::standard()),
      settings_(std::make_unique<AppSettings>(
          defaults_, KeychainStore::shared(), Clock::system(),
          SettingsServices{.mcpToolTimeout = &MCPRegistry::shared(), .session = &ManagedSessionAccess::shared()})),
      accountOperations_(std::make_unique<SettingsAccountOperations>(
          *settings_, ManagedSessionAccess::shared(), SessionPresence::standard(),
          ConnectedAppHooks{.configStore = &MCPConfigStore::shared(),
                            .registry = &MCPRegistry::shared(),
                            .appResourcePath = MCPLaunch::resourcesFolder()})) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
  LaunchProfiler::mark("didFinishLaunching");
  MCPLaunch::startServers(MCPRegistry::shared(), MCPConfigStore::shared(), settings_->mcpToolTimeoutSeconds(),
                          MCPLaunch::resourcesFolder());
  LaunchProfiler::mark("didFinishLaunching-end");
  LaunchProfiler::flushSoon(6.0);
}

void AppDelegate::applicationWillTerminate() {
  if (terminated_) return;
  terminated_ = true;
  MCPRegistry::shared().terminateAllNow();
  ReceiptLog::flush();
}

void AppDelegate::showTranscriptWindow() {
  QWidget* window = TranscriptWindowController::shared().window();
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace kestro
