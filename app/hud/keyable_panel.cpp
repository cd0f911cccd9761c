#include "app/hud/keyable_panel.h"

#include <QWindow>

#include "platform/desktop_windows.h"

namespace kestro {

KeyablePanel::KeyablePanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::StrongFocus);
  setWindowTitle(QStringLiteral("Kestro"));
  // The native window exists from here on, so the desktop hint is on it before it is mapped.
  winId();
  if (QWindow* window = windowHandle()) platform::showOnAllDesktops(*window);
}

void KeyablePanel::makeKey() {
  activateWindow();
  raise();
}

void KeyablePanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Window managers may drop the hint while a window is unmapped.
  if (QWindow* window = windowHandle()) platform::showOnAllDesktops(*window);
}

}  // namespace kestro
