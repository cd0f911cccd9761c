#include "app/settings_window/settings_window_controller.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "app/base/user_defaults.h"
#include "app/windows/window_forward.h"
#include "app/settings_window/settings_view.h"

namespace kestro {

SettingsWindowController::SettingsWindowController(SettingsWindowServices services, SettingsPane initialPane,
                                                   QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)), frameSaver_(new QTimer(this)) {
  setObjectName(QStringLiteral("settingsWindow"));
  setWindowTitle(QStringLiteral("Kestro Settings"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kMinimumWidth, kMinimumHeight);
  view_ = new SettingsView(services_, initialPane, this);
  setCentralWidget(view_);
  // Centred first; a frame the user left in an earlier run replaces it.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  if (auto saved = services_.defaults.dataValue(kFrameKey))
    restoreGeometry(QByteArray::fromStdString(*saved));
  frameSaver_->setSingleShot(true);
  frameSaver_->setInterval(400);
  connect(frameSaver_, &QTimer::timeout, this, &SettingsWindowController::saveFrame);
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::present() { bringWindowForward(*this); }

void SettingsWindowController::saveFrame() {
  if (!isVisible()) return;
  services_.defaults.setData(kFrameKey, saveGeometry().toStdString());
}

void SettingsWindowController::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (isVisible()) frameSaver_->start();
}

void SettingsWindowController::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (isVisible()) frameSaver_->start();
}

void SettingsWindowController::closeEvent(QCloseEvent* event) {
  frameSaver_->stop();
  saveFrame();
  if (event->spontaneous()) {
    // The user's close (the window manager's button or keys): hidden, its native window kept, so
    // the next opening shows this same window.
    hide();
    event->ignore();
    return;
  }
  // The application's own closing (a quit closes every window first): never refused.
  QMainWindow::closeEvent(event);
}

}  // namespace kestro
