#pragma once
// When the machine and its displays come back: the system woke from sleep, the displays woke
// (the screen saver ended), and the screen was unlocked. The application heals its key monitor
// and looks for due work on each. Signals arrive on the main thread. Also whether nobody can see
// the screen now (the satellites wait rather than leave unseen).

#include <QObject>

#include <memory>

namespace kestro::platform {

class DisplayState : public QObject {
  Q_OBJECT
 public:
  ~DisplayState() override = default;

  // Nothing can be seen on the screen now: the display sleeps (powered down or blanked by the
  // screen saver) or the session is locked. Panels are not put up while it is.
  virtual bool isDark() const = 0;

 signals:
  void didWake();
  void screensDidWake();
  void screenUnlocked();
  // The displays went dark as far as the system says so as it happens (the screen saver started,
  // the session locked); a monitor that powers itself down says nothing, and isDark() tells.
  void screensDidSleep();
};

// Linux: logind's PrepareForSleep(false) on the system bus (woke), the session's LockedHint
// turning false (unlocked) or true (displays slept), and the freedesktop or GNOME screen saver's
// ActiveChanged on the session bus (false: displays woke; true: slept). Without a bus the
// signals never come. On X11 the screen-saver extension adds its own start and end of the screen
// saver (displays slept, woke). Dark: X11's DPMS level off the
// "on" level, the MIT screen saver on, the screen saver's GetActive, or the session's LockedHint.
std::unique_ptr<DisplayState> makeSystemDisplayState();

}  // namespace kestro::platform
