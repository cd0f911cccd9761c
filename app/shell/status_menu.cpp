#include "app/shell/status_menu.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

#include "app/hud/kestro_mark.h"

namespace kestro {

StatusMenu::StatusMenu(Commands commands, const std::string& resourcesFolder, QObject* parent)
    : QObject(parent), commands_(std::move(commands)), resourcesFolder_(resourcesFolder) {
  tray_ = new QSystemTrayIcon(this);
  updateStatusItemTooltip();
  menu_ = new QMenu();
  auto add = [this](const char* title, const std::function<void()>& command, const char* keys = nullptr) {
    QAction* action = menu_->addAction(QString::fromUtf8(title));
    if (keys) {
      action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
      action->setShortcutVisibleInContextMenu(true);
    }
    connect(action, &QAction::triggered, this, [command] {
      if (command) command();
    });
    return action;
  };
  hudToggle_ = add("Show panel", commands_.toggleHUD);
  menu_->addSeparator();
  add("Settings\u2026", commands_.openSettings, "Ctrl+,");
  add("Check for Updates\u2026", commands_.checkForUpdates);
  add("Setup walkthrough\u2026", commands_.showOnboarding);
  add("Background tasks\u2026", commands_.showBackgroundTasks);
  add("Morning drafts\u2026", commands_.showMorningDrafts);
  add("Transcript\u2026", commands_.showTranscriptWindow);
  add("Smart Reader\u2026", commands_.openSmartReader);
  add("Test the assistant\u2019s connection\u2026", commands_.testLLMConnection);
  add("Test web search\u2026", commands_.testWebSearch);
  menu_->addSeparator();
  add("Start session", commands_.startSession, "Ctrl+S");
  typeEntry_ = add("Type to Kestro (double-tap Ctrl)", commands_.typeToKestro, "Ctrl+T");
  add("End session", commands_.endSession, "Ctrl+E");
  menu_->addSeparator();
  add("Open receipts folder", commands_.openReceipts);
  menu_->addSeparator();
  add("Quit", commands_.quit, "Ctrl+Q");
  connect(menu_, &QMenu::aboutToShow, this, [this] {
    // Opened with no entry highlighted, so that the keys count from the first. A busy program can
    // read keys sent to the menu after it already closed: they move its highlight, which the menu
    // would otherwise keep into its next opening.
    menu_->setActiveAction(nullptr);
    if (commands_.menuWillOpen) commands_.menuWillOpen();
  });
  connect(menu_, &QMenu::aboutToHide, this, [this] {
    if (commands_.menuDidClose) commands_.menuDidClose();
  });
  // While the menu is open its keyboard shortcuts choose their entry, as the shown shortcuts say
  // (Qt gives a tray menu's shortcuts no window to work in).
  menu_->installEventFilter(this);
  tray_->setContextMenu(menu_);
  // The context click opens the menu by itself; a plain or double click opens it too.
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick ||
        reason == QSystemTrayIcon::MiddleClick) {
      if (menu_ && !menu_->isVisible()) menu_->popup(QCursor::pos());
    }
  });
}

bool StatusMenu::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched == menu_) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    for (QAction* action : menu_->actions()) {
      if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) {
        menu_->hide();
        action->trigger();
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

StatusMenu::~StatusMenu() {
  if (tray_) tray_->hide();
  // The menu's own destructor still sends it events (it hides): by then it is no QMenu, and the
  // filter has nothing to do with it.
  if (menu_) menu_->removeEventFilter(this);
  delete menu_.data();
}

bool StatusMenu::show() {
  // Shown even without a tray host: Qt docks a visible icon as soon as a host appears (one
  // starting after Kestro at login).
  tray_->show();
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusMenu::updateStatusItemTooltip() {
  if (!tray_) return;
  const QColor ink = QApplication::palette().color(QPalette::WindowText);
  tray_->setIcon(menuBarMark(resourcesFolder_, ink));
  tray_->setToolTip(QString::fromUtf8(locked_ ? kLockedTooltip : tooltip_.c_str()));
}

void StatusMenu::setLocked(bool locked) {
  if (locked == locked_) return;
  locked_ = locked;
  if (locked && !lockedLine_ && menu_) {
    lockedLine_ = new QAction(QString::fromUtf8(kLockedLine), menu_);
    lockedLine_->setEnabled(false);
    lockedSeparator_ = new QAction(menu_);
    lockedSeparator_->setSeparator(true);
    menu_->insertAction(hudToggle_, lockedLine_);
    menu_->insertAction(hudToggle_, lockedSeparator_);
  }
  if (lockedLine_) {
    lockedLine_->setVisible(locked);
    lockedSeparator_->setVisible(locked);
  }
  if (tray_) tray_->setToolTip(QString::fromUtf8(locked ? kLockedTooltip : tooltip_.c_str()));
}

void StatusMenu::setReach(const DesktopReach& reach) {
  tooltip_ = ReachWords::trayTooltip(reach);
  if (typeEntry_) typeEntry_->setText(QString::fromStdString(ReachWords::typeMenuTitle(reach)));
  if (tray_ && !locked_) tray_->setToolTip(QString::fromStdString(tooltip_));
}

std::optional<Rect> StatusMenu::statusItemScreenFrame() const {
  if (!tray_ || !tray_->isVisible()) return std::nullopt;
  // Qt reports the icon's frame in global top-left coordinates already.
  const QRect frame = tray_->geometry();
  if (frame.width() <= 0 || frame.height() <= 0) return std::nullopt;
  return Rect{double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())};
}

QAction* StatusMenu::action(const QString& title) const {
  if (!menu_) return nullptr;
  for (QAction* a : menu_->actions()) {
    if (!a->isSeparator() && a->text() == title) return a;
  }
  return nullptr;
}

QIcon StatusMenu::menuBarMark(const std::string& resourcesFolder, const QColor& colour) {
  const std::optional<QImage> mark =
      KestroMarkImage::load(QString::fromStdString(resourcesFolder) + QStringLiteral("/KestroMark.png"));
  QIcon icon;
  for (int size : {18, 22, 36, 44}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, size, size);
    if (mark) {
      KestroMarkView::paintTemplate(p, *mark, square, colour);
    } else {
      KestroMarkView::paintSymbol(p, square, colour);
    }
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace kestro
