#pragma once
// The desktop's own shortcuts for talking and typing to Kestro, where the desktop binds them: in
// a Wayland session no client may see another's keys, so the wake gestures on bare modifiers
// cannot be heard there. Through the GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts)
// Kestro asks for "Talk to Kestro" and "Type to Kestro", each with a preferred trigger (the
// desktop may let the user choose another), and is told when one is pressed and let go.
//
// Where the portal does not exist (GNOME before 48, sway, an X11 session, where Kestro hears the
// gestures itself), there are none: the user binds `kestro --talk` and `kestro --type` in the
// desktop's own keyboard settings instead. Main thread only.

#include <QObject>

#include <memory>
#include <string>
#include <vector>

class QDBusConnection;

namespace kestro::platform {

enum class DesktopShortcut { talk, type };

struct DesktopShortcutInfo {
  DesktopShortcut shortcut;
  const char* id;                // the portal's id
  const char* description;       // what the desktop shows
  const char* preferredTrigger;  // the portal's key notation, "CTRL+ALT+K"
};
// Talk, then type.
const std::vector<DesktopShortcutInfo>& desktopShortcutList();

class DesktopShortcuts : public QObject {
  Q_OBJECT
 public:
  enum class State {
    asking,       // the portal is being asked
    bound,        // the desktop holds both shortcuts
    unavailable,  // none: unavailableReason() says why
  };

  ~DesktopShortcuts() override = default;
  // Asks the desktop for the shortcuts; once.
  virtual void start() = 0;
  virtual State state() const = 0;
  // The keys the desktop says trigger it ("Ctrl+Alt+K"); empty while it has not said.
  virtual std::string trigger(DesktopShortcut shortcut) const = 0;
  // Why there are none, as a sentence; empty unless unavailable.
  virtual std::string unavailableReason() const = 0;

 signals:
  void activated(kestro::platform::DesktopShortcut shortcut);
  void deactivated(kestro::platform::DesktopShortcut shortcut);
  // The state or a trigger changed.
  void changed();
};

// The portal on `bus`.
std::unique_ptr<DesktopShortcuts> makePortalDesktopShortcuts(const QDBusConnection& bus);
// The desktop's: the portal on the session bus in a Wayland session; none elsewhere (an X11
// session hears the gestures itself, and with no session bus there is no portal).
std::unique_ptr<DesktopShortcuts> makeSystemDesktopShortcuts();

}  // namespace kestro::platform
