/*
 * Starts Qt's widget application lazily, on the first call.
 */
#include "app/testing/qt_app.h"

#include <QApplication>

#include <cstdlib>

namespace kestro::testing {

void ensureQtApp() {
  if (QCoreApplication::instance()) return;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication keeps references to these, so they must outlive this call.
  static int argc = 1;
  static char name[] = "kestro-test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace kestro::testing
