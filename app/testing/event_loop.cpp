#include "app/testing/event_loop.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kestro::testing {

namespace {

// The comma-locale runs (kestro_comma_locale_run) take the locale from the environment before
// any case runs, as the program does once Qt starts; a run where that locale is missing would
// prove nothing, so it stops at once.
const bool commaLocaleInForce = [] {
  if (std::getenv("KESTRO_COMMA_LOCALE") == nullptr) return false;
  std::setlocale(LC_ALL, "");
  if (std::string_view(std::localeconv()->decimal_point) != ",") {
    std::fprintf(stderr, "The comma-decimal locale of this run is not installed (Debian package locales-all).\n");
    std::exit(1);
  }
  return true;
}();

}  // namespace

void ensureCoreApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  // A QApplication serves widget tests too; without a display it must render offscreen.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt keeps references to argc and argv for the application's lifetime.
  static int argc = 1;
  static char name[] = "kestro-test";
  static char* argv[] = {name, nullptr};
  // Never deleted: tearing Qt down during static destruction races other statics.
  new QApplication(argc, argv);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  ensureCoreApplication();
  QDeadlineTimer deadline(limit);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

void processEventsFor(std::chrono::milliseconds duration) {
  ensureCoreApplication();
  QDeadlineTimer deadline(duration);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  // On a busy machine the span can pass while the thread waits for a processor, before it ran
  // what was queued in it (a coroutine's next steps): what is ready runs before the return, as
  // it would have on an idle machine. Counted, not timed, so that a slow thread finishes it too.
  // Timers wait for the next span: an animation whose frame takes longer than its interval (any
  // of them under ThreadSanitizer) is always due again and would never let the call return.
  QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
  for (int turns = 0; dispatcher != nullptr && turns < kMostReadyTurns; ++turns)
    if (!dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers)) break;
}

namespace detail {

void runLoopUntilDone(QEventLoop& loop, const bool& done, std::chrono::milliseconds limit) {
  if (done) return;
  bool expired = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
    expired = true;
    loop.quit();
  });
  guard.start(limit);
  while (!done && !expired) loop.exec();
  if (!done) {
    std::fprintf(stderr, "runTask: the task did not finish within %lld ms; aborting.\n",
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace detail

}  // namespace kestro::testing
