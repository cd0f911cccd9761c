#pragma once
// How the user reaches Kestro on the desktop it runs on, in that desktop's words. On an X11
// desktop Kestro hears the Alt and Ctrl gestures itself and lives in the tray. A Wayland desktop
// shows no client another's keys: there the talk and type shortcuts are the desktop's (its
// GlobalShortcuts portal binds them, with the keys it chose), or the user binds `kestro --talk`
// and `kestro --type` in the desktop's own keyboard settings; and a desktop without a tray (stock
// GNOME) has Kestro's launcher in its application menu instead of an icon.
//
// Plain values and sentences; the shell gathers the facts, the tray, the first window, the
// walkthrough and Settings say them.

#include <string>
#include <utility>
#include <vector>

namespace kestro {

enum class DesktopFamily { gnome, kde, wlroots, other };

struct DesktopReach {
  // Kestro hears the keyboard itself (an X11 session): the Alt and Ctrl gestures.
  bool gesturesHeard = true;
  DesktopFamily family = DesktopFamily::other;
  // A tray host shows Kestro's icon and menu.
  bool trayHost = true;
  // The desktop binds Kestro's talk and type shortcuts (its portal), to these keys (empty while
  // it has not said which).
  bool shortcutsBound = false;
  std::string talkTrigger;
  std::string typeTrigger;
  // What a shortcut runs to start Kestro: "kestro" where that is the program found on PATH, else
  // the program's own path.
  std::string program = "kestro";

  // The exact commands to bind: "kestro --talk", "kestro --type" (the path quoted when it needs it).
  std::string talkCommand() const;
  std::string typeCommand() const;
  // What opens Settings from a terminal or a shortcut: "kestro --settings".
  std::string settingsCommand() const;
  // Neither gesture nor the desktop's shortcut: the user binds the commands.
  bool needsOwnShortcuts() const { return !gesturesHeard && !shortcutsBound; }

  friend bool operator==(const DesktopReach&, const DesktopReach&) = default;
};

namespace ReachWords {

// Where the desktop's own keyboard shortcuts are set: "Settings → Keyboard → View and Customize
// Shortcuts → Custom Shortcuts".
std::string whereShortcutsAreSet(DesktopFamily family);
// Where Kestro's launcher is: "Activities (press the Super key and type Kestro)".
std::string launcher(DesktopFamily family);
// How to talk and type to Kestro here, as one sentence: the gestures, the desktop's keys, or the
// commands to bind and where.
std::string talkAndType(const DesktopReach& reach);
// How to reach Kestro while no tray shows its icon: its launcher, and how to talk and type.
std::string withoutTray(const DesktopReach& reach);
// The line Kestro writes on its standard error when the desktop has no tray.
std::string noTrayLine(const DesktopReach& reach);
// The tray icon's tooltip.
std::string trayTooltip(const DesktopReach& reach);
// The tray menu's typing entry: "Type to Kestro (double-tap Ctrl)".
std::string typeMenuTitle(const DesktopReach& reach);

// One step of binding the commands: its words, and the exact text to paste (empty: none).
struct ReachStep {
  std::string text;
  std::string command;
  friend bool operator==(const ReachStep&, const ReachStep&) = default;
};
// How to bind `kestro --talk` (with `talk`) and `kestro --type` (with `type`) on this desktop,
// step by step: where the setting lives, and what to paste there.
std::vector<ReachStep> bindingSteps(const DesktopReach& reach, bool talk, bool type);

// A practice page of the walkthrough for the talk shortcut (standing in for the wake and
// interrupt gestures) or the type shortcut, where no gesture is heard: the desktop's keys, or
// the steps that bind the command; what to do; and what it says once done.
enum class PracticeGesture { wake, interrupt, type };
struct PracticePage {
  std::vector<std::string> keys;  // the keycaps: the desktop's keys (none while it has not said them)
  std::string title;
  std::string body;
  std::string success;
  std::vector<ReachStep> steps;   // where the user binds the command themselves
};
PracticePage practicePage(const DesktopReach& reach, PracticeGesture gesture);
// The closing page's recap where no gesture is heard: the keys (or the command) and what they do.
std::vector<std::pair<std::string, std::string>> recap(const DesktopReach& reach);

}  // namespace ReachWords

}  // namespace kestro
