#pragma once
// The machine's and the displays' wake-ups and the unlock, read from D-Bus: logind's manager
// (PrepareForSleep false: the system woke) and this process's session (LockedHint turning false
// or its Unlock signal: unlocked) on the system bus, and the screen saver's ActiveChanged(false)
// (freedesktop or GNOME, on the session bus: the displays woke) and GNOME's compositor's
// PowerSaveMode (on the session bus; the displays sleep and wake with it in a Wayland session,
// where no client sees the X server's DPMS); whether it is dark through DisplayDarkness. The connections are given so that tests can stand their own services in for
// logind and the screen saver.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <optional>

#include "platform/display_state.h"
#include "platform/linux/display_darkness.h"

namespace kestro::platform {

class DBusDisplayState final : public DisplayState {
  Q_OBJECT
 public:
  // `sessionPath`: logind's object of this session; none asks logind for the session of this
  // process (GetSessionByPID).
  DBusDisplayState(QDBusConnection system, QDBusConnection session, std::optional<QString> sessionPath = std::nullopt);

  bool isDark() const override { return darkness_.isDark(); }

 private slots:
  void onPrepareForSleep(bool start);
  void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
  void onSessionUnlock();
  void onScreenSaverActiveChanged(bool active);
  void onDisplayConfigChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

 private:
  void watchSession(const QString& path);

  QDBusConnection system_;
  QDBusConnection session_;
  bool locked_ = false;
  bool powerSaving_ = false;
  DisplayDarkness darkness_;
};

}  // namespace kestro::platform
