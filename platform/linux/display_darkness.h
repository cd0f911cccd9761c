#pragma once
// Whether nobody can see the screen now: the X server's DPMS has powered the monitor down
// (standby, suspend or off, where the extension exists), the MIT screen saver is on, GNOME's
// compositor has put the displays in power saving (its DisplayConfig's PowerSaveMode, the
// Wayland session's DPMS), the session bus's screen saver answers GetActive true, or logind
// holds the session's LockedHint. Each read
// asks afresh (the D-Bus calls with a short bound), on the thread that owns the object.

#include <QDBusConnection>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace kestro::platform {

namespace x11 {
class Connection;
}

// GNOME's compositor's display configuration, whose PowerSaveMode is 0 while the displays are on
// (1 standby, 2 suspend, 3 off; -1 unknown).
inline constexpr const char* kMutterDisplayConfig = "org.gnome.Mutter.DisplayConfig";
inline constexpr const char* kMutterDisplayConfigPath = "/org/gnome/Mutter/DisplayConfig";
inline constexpr const char* kPowerSaveMode = "PowerSaveMode";
// A PowerSaveMode value that says the displays are powered down.
bool powerSaving(const QVariant& mode);

class DisplayDarkness {
 public:
  // `sessionPath`: logind's object of this session on `system`; none leaves the lock to the
  // screen saver and X11.
  DisplayDarkness(QDBusConnection system, QDBusConnection session, std::optional<QString> sessionPath = std::nullopt);
  ~DisplayDarkness();

  void setSessionPath(QString path) { sessionPath_ = std::move(path); }
  bool isDark() const;

  // The parts, for the logs and the tests.
  bool x11Dark() const;
  bool displaysPowerSaving() const;
  bool screenSaverActive() const;
  bool sessionLocked() const;

 private:
  QDBusConnection system_;
  QDBusConnection session_;
  std::optional<QString> sessionPath_;
  mutable std::unique_ptr<x11::Connection> x11_;
};

}  // namespace kestro::platform
