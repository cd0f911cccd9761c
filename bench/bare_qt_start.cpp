// A bare Qt Widgets program: an application object and its event loop, nothing else. The start
// cost bench holds Kestro's start against this one's: at the first turn of its event loop it
// writes "first-turn <nanoseconds of the monotonic clock>" on standard output, as Kestro does
// when KESTRO_REPORT_FIRST_TURN is set, and quits.

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTimer::singleShot(0, &app, [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("first-turn %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    QCoreApplication::quit();
  });
  return QApplication::exec();
}
