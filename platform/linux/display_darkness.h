#pragma once
// Whether nobody can see the screen now: the X server's DPMS has powered the monitor down
// (standby, suspend or off, where the extension exists), the MIT screen saver is on, the session
// bus's screen saver answers GetActive true, or logind holds the session's LockedHint. Each read
// asks afresh (the D-Bus calls with a short bound), on the thread that owns the object.

#include <QDBusConnection>
#include <QString>

#include <memory>
#include <optional>

namespace kestro::platform {

namespace x11 {
class Connection;
}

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
  bool screenSaverActive() const;
  bool sessionLocked() const;

 private:
  QDBusConnection system_;
  QDBusConnection session_;
  std::optional<QString> sessionPath_;
  mutable std::unique_ptr<x11::Connection> x11_;
};

}  // namespace kestro::platform
