// The program entry: starts the launch timing, builds the application delegate and runs the event
// loop. Kestro lives in its floating panels and the tray, so closing a window never quits it.

#include <QApplication>
#include <QTimer>

#include "app/windows/wheel_guard.h"
#include "app/shell/app_delegate.h"
#include "app/logs/launch_profiler.h"
#include "core/fs/store_file.h"
#include "core/shell/support_folder.h"
#include "core/shell/command_line.h"
#include "platform/desktop_session.h"
#include "platform/process_tree.h"
#include "platform/session_instance.h"

#include <iostream>

int main(int argc, char** argv) {
  kestro::LaunchProfiler::start();
  // Before anything reads or writes a file: a home folder to keep them in, the program's own
  // folders checked (never through a link) and private, and what dead writers left removed.
  if (const std::optional<std::string> problem = kestro::prepareStartupFolders()) {
    kestro::fs::reportProblem(*problem);
    return 1;
  }
  // Processes that leave the servers Kestro starts stay Kestro's, to be reaped and stopped with
  // it, rather than becoming the system's.
  kestro::platform::becomeChildSubreaper();
  // What the desktop offers decides where Kestro's windows go, so it is decided before Qt picks
  // its platform.
  const kestro::platform::DesktopSession& session = kestro::platform::desktopSession();
  kestro::platform::chooseQtPlatform(session);
  std::cerr << "[Kestro] " << session.describe() << std::endl;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Kestro");
  QApplication::setOrganizationName("Kestro");
  QApplication::setDesktopFileName("com.kestro.app");
  QApplication::setQuitOnLastWindowClosed(false);
  // What this start is asked to do (Qt has taken its own options out).
  std::vector<std::string> arguments;
  for (const QString& argument : QCoreApplication::arguments().mid(1)) arguments.push_back(argument.toStdString());
  const kestro::CommandLine line = kestro::parseCommandLine(arguments);
  if (line.error) {
    std::cerr << "kestro: " << *line.error << "\n" << kestro::usageText();
    return 2;
  }
  if (line.help) {
    std::cout << kestro::usageText();
    return 0;
  }
  // One Kestro per session: a later start hands its request over and ends.
  kestro::platform::InstanceClaim claim = kestro::platform::claimSessionInstance(line.request);
  switch (claim.outcome) {
    case kestro::platform::InstanceClaim::Outcome::handedOver: return 0;
    case kestro::platform::InstanceClaim::Outcome::failed:
      std::cerr << "[Kestro] " << claim.reason << std::endl;
      return 1;
    case kestro::platform::InstanceClaim::Outcome::first:
    case kestro::platform::InstanceClaim::Outcome::noBus: break;
  }
  // A wheel passing over a control on its way down a page never changes a setting.
  kestro::WheelGuard::install();

  auto& delegate = kestro::AppDelegate::shared();
  kestro::LaunchProfiler::mark("delegate-built");
  if (claim.instance) {
    QObject::connect(claim.instance.get(), &kestro::platform::SessionInstance::requested, &delegate,
                     [&delegate](kestro::LaunchRequest request) { delegate.handleLaunchRequest(request, false); });
  }

  // Every orderly way out (the menu's Quit, SIGTERM, the session ending) passes through here.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                   [&delegate] { delegate.applicationWillTerminate(); });
  QTimer::singleShot(0, &delegate, [&delegate, request = line.request] {
    kestro::LaunchProfiler::firstTurn();
    delegate.applicationDidFinishLaunching();
    delegate.handleLaunchRequest(request, true);
  });
  const int status = QApplication::exec();
  delegate.applicationWillTerminate();
  return status;
}
