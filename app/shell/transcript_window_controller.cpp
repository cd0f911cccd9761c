#include "app/shell/transcript_window_controller.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/windows/window_forward.h"
#include "app/shell/transcript_list_view.h"

namespace kestro {

TranscriptWindowController& TranscriptWindowController::shared() {
  // Never destroyed: it lives until the process ends, like the window it holds.
  static auto* controller = new TranscriptWindowController();
  return *controller;
}

TranscriptWindowController::TranscriptWindowController(TranscriptLog* log) : log_(log) { build(); }

TranscriptWindowController::~TranscriptWindowController() { delete window_.data(); }

void TranscriptWindowController::build() {
  auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
  window->setWindowTitle(QStringLiteral("Kestro transcript"));
  window->setAttribute(Qt::WA_DeleteOnClose, false);  // closing hides; the same window comes back
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new TranscriptListView(log_, window);
  layout->addWidget(view_);
  window->resize(width, height);
  // Escape closes it, as it does a dialog.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  escape->setContext(Qt::WindowShortcut);
  QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
  window_ = window;
}

QWidget* TranscriptWindowController::window() {
  if (!window_) build();
  return window_;
}

TranscriptListView* TranscriptWindowController::listView() {
  window();
  return view_;
}

void TranscriptWindowController::showAndActivate() {
  bringWindowForward(*window());
}

}  // namespace kestro
