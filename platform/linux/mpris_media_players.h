#pragma once
// The desktop's media players over MPRIS (org.mpris.MediaPlayer2.* on the session bus). A
// player named "spotify" is org.mpris.MediaPlayer2.spotify; an unnamed one is the player that
// plays, else the one most recently active. MPRIS keeps no history, so this object watches the
// bus from its creation: a player is active when it appears and whenever its playback state
// changes. Every call has a short time limit of its own, and a command the player declares
// unavailable (CanPause false, say) is refused without being sent.

#include "platform/media_players.h"

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <map>
#include <optional>

class QDBusMessage;

namespace kestro::platform {

class MprisMediaPlayers final : public QObject, public MediaPlayers {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kDefaultCallLimit{3000};

  // No bus: no player is ever found.
  explicit MprisMediaPlayers(std::optional<QDBusConnection> bus, std::chrono::milliseconds callLimit = kDefaultCallLimit);

  QCoro::Task<MediaPlayerAnswer> command(std::string player, MediaCommand command) override;
  QCoro::Task<MediaPlayerAnswer> read(std::string player) override;
  QCoro::Task<bool> waitFor(std::string player, std::chrono::milliseconds limit) override;

 private Q_SLOTS:
  void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
  void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated,
                         const QDBusMessage& message);

 private:
  struct Target;
  QCoro::Task<Target> resolve(std::string player);
  QCoro::Task<QDBusMessage> getAll(QString busName);
  void noteActive(const QString& busName);

  std::optional<QDBusConnection> bus_;
  std::chrono::milliseconds callLimit_;
  std::map<QString, std::uint64_t> lastActive_;  // bus name -> activity tick
  std::map<QString, QString> namesByOwner_;      // unique connection name -> bus name
  std::uint64_t tick_ = 0;
};

}  // namespace kestro::platform
