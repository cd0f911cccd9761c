#pragma once
// Shared by the benchmarks that build widgets (header only): one QApplication for the whole
// program on Qt's offscreen platform (unless QT_QPA_PLATFORM says otherwise).

#include <QApplication>

#include <cstdlib>

namespace kestro::bench {

inline void ensureOffscreenApplication() {
  if (QCoreApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "kestro-bench";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace kestro::bench
