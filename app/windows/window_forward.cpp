#include "app/windows/window_forward.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace kestro {

void bringWindowForward(QWidget& window) {
  // A minimised window stays "visible" to Qt: show() alone would leave it iconified.
  if (window.isMinimized()) window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window.show();
  window.raise();
  window.activateWindow();
}

namespace {

// A window a person works in: not a panel, a menu, a tooltip or a splash.
bool ownsDialogs(const QWidget* window) {
  if (!window || !window->isWindow() || !window->isVisible() || window->isMinimized()) return false;
  const Qt::WindowType type = window->windowType();
  return type == Qt::Window || type == Qt::Dialog;
}

}  // namespace

QWidget* frontWindow() {
  if (QWidget* active = QApplication::activeWindow(); ownsDialogs(active)) return active;
  QWidget* above = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (ownsDialogs(window) && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) above = window;
  return above;
}

void showDialogInFrontOf(QWidget& dialog, QWidget* owner) {
  QWidget* ownerWindow = owner ? owner->window() : nullptr;
  if (ownerWindow && ownerWindow != &dialog && !dialog.parentWidget()) {
    // Named before the dialog is mapped, so the window manager places it over its owner.
    dialog.winId();
    ownerWindow->winId();
    if (QWindow* handle = dialog.windowHandle()) handle->setTransientParent(ownerWindow->windowHandle());
  }
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
}

}  // namespace kestro
