#include "app/windows/window_forward.h"

#include <QWidget>

namespace kestro {

void bringWindowForward(QWidget& window) {
  // A minimised window stays "visible" to Qt: show() alone would leave it iconified.
  if (window.isMinimized()) window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace kestro
