#pragma once
// Kestro's permanent presence: one icon in the desktop's tray with a menu of commands (19
// entries: commands and separators). Either click on the icon opens the menu; while it is open
// the gesture monitor keeps hearing the modifier keys (the delegate's menuWillOpen and
// menuDidClose). Without a tray host the icon cannot show: the delegate says so on stderr.

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

#include "core/geometry/geometry.h"
#include "core/shell/desktop_reach.h"

class QAction;
class QIcon;
class QSystemTrayIcon;

namespace kestro {

class StatusMenu final : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kTooltip = "Kestro \u2014 double-tap Alt to start, hold Alt to talk, triple-tap to end";
  static constexpr int kEntryCount = 19;
  // While no account is signed in the tray says so: in its tooltip and on a line above the entries.
  static constexpr const char* kLockedTooltip = "Kestro is locked \u2014 sign in to use it";
  static constexpr const char* kLockedLine = "Locked \u2014 sign in to use Kestro";

  struct Commands {
    std::function<void()> toggleHUD, openSettings, checkForUpdates, showOnboarding, showBackgroundTasks,
        showMorningDrafts, showTranscriptWindow, openSmartReader, testLLMConnection, testWebSearch, startSession,
        typeToKestro, endSession, openReceipts, quit;
    std::function<void()> menuWillOpen, menuDidClose;
  };

  // Builds the icon (not shown yet) and the menu.
  StatusMenu(Commands commands, const std::string& resourcesFolder, QObject* parent = nullptr);
  ~StatusMenu() override;

  // Shows the icon; false when the desktop has no tray host now.
  bool show();
  // Sets the icon's picture and tooltip (once, at launch).
  void updateStatusItemTooltip();
  // Locked: the tooltip and a line above the entries (disabled, so the keys pass it by) say so.
  void setLocked(bool locked);
  // How the user talks and types to Kestro here: the tooltip and the typing entry say it (the
  // gestures on X11, the desktop's shortcuts or the commands to bind on Wayland).
  void setReach(const DesktopReach& reach);
  bool isLocked() const { return locked_; }

  QSystemTrayIcon* trayIcon() const { return tray_; }
  QMenu* menu() const { return menu_; }
  QAction* hudToggleItem() const { return hudToggle_; }
  // The icon's frame on screen, in global top-left points; none when it is not on screen.
  std::optional<Rect> statusItemScreenFrame() const;
  // The entry whose text is `title` (separators have none), or null.
  QAction* action(const QString& title) const;

  // The mark ("KestroMark.png" in the resources folder, drawn as a template in `colour`), or the
  // sparkles-over-hands symbol when the picture is missing.
  static QIcon menuBarMark(const std::string& resourcesFolder, const QColor& colour);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Commands commands_;
  std::string resourcesFolder_;
  QPointer<QMenu> menu_;
  QSystemTrayIcon* tray_ = nullptr;
  QAction* hudToggle_ = nullptr;
  QAction* typeEntry_ = nullptr;
  std::string tooltip_ = kTooltip;
  // Made the first time the menu is locked.
  QAction* lockedLine_ = nullptr;
  QAction* lockedSeparator_ = nullptr;
  bool locked_ = false;
};

}  // namespace kestro
