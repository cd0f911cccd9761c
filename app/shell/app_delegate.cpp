#include "app/shell/app_delegate.h"

#include <QApplication>
#include <QWidget>

#include "app/base/clock.h"
#include "app/base/user_defaults.h"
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

// Services that the settings model drives (location, the MCP registry, the account session) join
// the delegate with their own subsystems; until then their side effects are skipped.
AppDelegate::AppDelegate()
    : defaults_(UserDefaults::standard()),
      settings_(std::make_unique<AppSettings>(defaults_, KeychainStore::shared(), Clock::system(), SettingsServices{})) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
  LaunchProfiler::mark("didFinishLaunching");
  LaunchProfiler::mark("didFinishLaunching-end");
  LaunchProfiler::flushSoon(6.0);
}

void AppDelegate::applicationWillTerminate() {
  if (terminated_) return;
  terminated_ = true;
  ReceiptLog::flush();
}

void AppDelegate::showTranscriptWindow() {
  QWidget* window = TranscriptWindowController::shared().window();
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace kestro
