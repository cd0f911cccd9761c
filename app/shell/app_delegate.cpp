#include "app/shell/app_delegate.h"

#include <QApplication>
#include <QWidget>

#include "app/base/user_defaults.h"
#include "app/shell/launch_profiler.h"
#include "app/shell/receipt_log.h"
#include "app/shell/transcript_window_controller.h"

namespace kestro {

AppDelegate& AppDelegate::shared() {
  static AppDelegate* delegate = new AppDelegate();
  return *delegate;
}

AppDelegate::AppDelegate() : defaults_(UserDefaults::standard()) {}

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
