/*
 * Finds media players on the D-Bus session bus by their MPRIS names, sends them commands and reads
 * what they are playing. Signals from the bus and from the players keep a running order of recent
 * activity, and resolve() combines that order with freshly fetched properties to pick the player a
 * call goes to. command() and read() both start from resolve() and stop at once if it already
 * holds an answer. Without a bus connection nothing is subscribed, and calls answer that no player
 * is running.
 */
#include "platform/linux/mpris_media_players.h"

#include "core/automation/media_player_choice.h"
#include "platform/linux/session_bus.h"

#include <QCoro/QCoroTimer>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace kestro::platform {

namespace {

const QString kPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

QDBusMessage busCall(const QString& method) { return QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, method); }

// A dictionary inside a reply arrives either demarshalled or still as its D-Bus argument.
QVariantMap asMap(const QVariant& value) {
  // The cast is needed for nested values such as Metadata: toMap() on a value still held as a
  // QDBusArgument would give an empty map.
  if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
  return value.toMap();
}

QStringList asStrings(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) return qdbus_cast<QStringList>(value.value<QDBusArgument>());
  // A lone string counts as a list of one, so a player that sends its artist as plain text is
  // still read.
  if (value.metaType().id() == QMetaType::QString) return {value.toString()};
  return value.toStringList();
}

// A capability the player leaves out is taken as offered: only an explicit "no" refuses.
bool offers(const QVariantMap& properties, const QString& name) {
  const auto found = properties.constFind(name);
  return found == properties.constEnd() || found->toBool();
}

MediaPlayerAnswer answerWith(MediaPlayerAnswer::Status status, std::string error = {}) {
  MediaPlayerAnswer answer;
  answer.status = status;
  answer.error = std::move(error);
  return answer;
}

// What a reply that is an error means for the caller.
MediaPlayerAnswer answerForError(const QDBusMessage& reply) {
  switch (busErrorKind(reply)) {
    case BusErrorKind::timedOut: return answerWith(MediaPlayerAnswer::Status::timedOut);
    case BusErrorKind::noService: return answerWith(MediaPlayerAnswer::Status::notRunning);
    // No error kind also ends as failed: resolve() comes here with a ListNames reply that is no
    // error but carries no arguments.
    case BusErrorKind::none:
    case BusErrorKind::other: break;
  }
  return answerWith(MediaPlayerAnswer::Status::failed, busErrorText(reply));
}

// A player method and the property that tells whether the player currently accepts it.
struct Method {
  QString name;
  QString capability;
};

Method methodFor(MediaCommand command) {
  switch (command) {
    case MediaCommand::play: return {QStringLiteral("Play"), QStringLiteral("CanPlay")};
    case MediaCommand::pause: return {QStringLiteral("Pause"), QStringLiteral("CanPause")};
    // Toggling has no capability property of its own, so it is checked against CanPause.
    case MediaCommand::playPause: return {QStringLiteral("PlayPause"), QStringLiteral("CanPause")};
    case MediaCommand::next: return {QStringLiteral("Next"), QStringLiteral("CanGoNext")};
    case MediaCommand::previous: return {QStringLiteral("Previous"), QStringLiteral("CanGoPrevious")};
  }
  return {};
}

}  // namespace

// The player a call goes to and its Player properties, or the answer that ends the call there.
struct MprisMediaPlayers::Target {
  QString busName;
  QVariantMap properties;
  // When set, properties is left empty and the caller returns this answer as it is.
  std::optional<MediaPlayerAnswer> answer;
};

MprisMediaPlayers::MprisMediaPlayers(std::optional<QDBusConnection> bus, std::chrono::milliseconds callLimit)
    : bus_(std::move(bus)), callLimit_(callLimit) {
  if (!bus_) return;
  // Both subscriptions are made before the names are listed, so a player that starts in between is
  // reported by the signal instead of being missed.
  bus_->connect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
                SLOT(nameOwnerChanged(QString, QString, QString)));
  // The empty service name accepts this signal from any sender; propertiesChanged() sorts out
  // which player it came from.
  bus_->connect(QString(), kObjectPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
  // The players already there, in the bus's order, and who owns each.
  auto* listing = new QDBusPendingCallWatcher(bus_->asyncCall(busCall(QStringLiteral("ListNames")), 5000), this);
  connect(listing, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const QDBusPendingReply<QStringList> names = *watcher;
    if (names.isError()) return;
    for (const QString& name : names.value()) {
      // A name already noted came in through a signal while the listing was under way. Its place
      // in the order is newer than the listing and must stay.
      if (!name.startsWith(kPrefix) || lastActive_.count(name)) continue;
      noteActive(name);
      QDBusMessage ownerCall = busCall(QStringLiteral("GetNameOwner"));
      ownerCall << name;
      auto* owner = new QDBusPendingCallWatcher(bus_->asyncCall(ownerCall, 5000), this);
      connect(owner, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QString> unique = *w;
        // emplace keeps an existing entry, so an owner that nameOwnerChanged() recorded in the
        // meantime is not overwritten by this reply.
        if (!unique.isError()) namesByOwner_.emplace(unique.value(), name);
      });
    }
  });
}

// The counter only grows, so a larger value means more recent activity. If A starts, then B, then
// A changes its playback status, A holds 3 and B holds 2, counting from zero.
void MprisMediaPlayers::noteActive(const QString& busName) { lastActive_[busName] = ++tick_; }

// An empty old owner means the player has appeared, an empty new owner that it has gone, and two
// filled ones that the name changed hands. The old owner's entry is removed first in each case, so
// later signals from that connection are no longer credited to this player.
void MprisMediaPlayers::nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner) {
  if (!name.startsWith(kPrefix)) return;
  if (!oldOwner.isEmpty()) namesByOwner_.erase(oldOwner);
  if (newOwner.isEmpty()) {
    lastActive_.erase(name);
    return;
  }
  namesByOwner_[newOwner] = name;
  noteActive(name);
}

void MprisMediaPlayers::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&,
                                          const QDBusMessage& message) {
  // Only a change of playback status counts as activity; a new volume or track alone does not move
  // a player up.
  if (interface != kPlayerInterface || !changed.contains(QStringLiteral("PlaybackStatus"))) return;
  // Signals carry the sender's unique connection name, such as :1.42, not its MPRIS name, hence
  // the lookup by owner. A sender not in the map is ignored.
  const auto owner = namesByOwner_.find(message.service());
  if (owner != namesByOwner_.end()) noteActive(owner->second);
}

// The name is taken by value because the coroutine outlives the call that starts it; a reference
// could dangle once it suspends.
QCoro::Task<QDBusMessage> MprisMediaPlayers::getAll(QString busName) {
  QDBusMessage call = QDBusMessage::createMethodCall(busName, kObjectPath, kProperties, QStringLiteral("GetAll"));
  call << kPlayerInterface;
  co_return co_await callWithin(*bus_, std::move(call), callLimit_);
}

// A given player name is the part after the MPRIS prefix and leaves one name to ask; an empty one
// makes every listed player a candidate.
QCoro::Task<MprisMediaPlayers::Target> MprisMediaPlayers::resolve(std::string player) {
  Target target;
  if (!bus_) {
    target.answer = answerWith(MediaPlayerAnswer::Status::notRunning);
    co_return target;
  }
  std::vector<QString> names;
  if (!player.empty()) {
    names.push_back(kPrefix + QString::fromStdString(player));
  } else {
    const QDBusMessage listed = co_await callWithin(*bus_, busCall(QStringLiteral("ListNames")), callLimit_);
    if (busErrorKind(listed) != BusErrorKind::none || listed.arguments().isEmpty()) {
      target.answer = answerForError(listed);
      co_return target;
    }
    for (const QString& name : listed.arguments().at(0).toStringList())
      if (name.startsWith(kPrefix)) names.push_back(name);
  }
  // Every player is asked at once; a slow one costs one time limit, not one each.
  std::vector<QCoro::Task<QDBusMessage>> asked;
  // A QCoro task starts running when it is created, so all requests are under way before the loop
  // below awaits the first.
  for (const QString& name : names) asked.push_back(getAll(name));
  std::vector<QDBusMessage> replies;
  std::vector<MediaPlayerCandidate> candidates;
  for (std::size_t i = 0; i < names.size(); ++i) {
    QDBusMessage reply = co_await std::move(asked[i]);
    const BusErrorKind kind = busErrorKind(reply);
    // Skipping here makes candidates shorter than names. Candidates and replies are filled
    // together, so the chosen index fits those two but not names.
    if (kind == BusErrorKind::noService) continue;  // gone since it was listed
    bool playing = false;
    // A player that timed out or failed stays a candidate, counted as not playing; if it is
    // chosen, its error becomes the answer.
    if (kind == BusErrorKind::none && !reply.arguments().isEmpty()) {
      const QVariantMap properties = asMap(reply.arguments().at(0));
      playing = properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
    }
    const auto active = lastActive_.find(names[i]);
    // A player with no recorded activity gets 0, below any tick handed out by noteActive().
    candidates.push_back({names[i].toStdString(), playing, active == lastActive_.end() ? 0 : active->second});
    replies.push_back(std::move(reply));
  }
  const std::optional<std::size_t> chosen = chooseMediaPlayer(candidates);
  if (!chosen) {
    target.answer = answerWith(MediaPlayerAnswer::Status::notRunning);
    co_return target;
  }
  const QDBusMessage& reply = replies[*chosen];
  target.busName = QString::fromStdString(candidates[*chosen].name);
  if (busErrorKind(reply) != BusErrorKind::none) {
    target.answer = answerForError(reply);
  } else if (!reply.arguments().isEmpty()) {
    target.properties = asMap(reply.arguments().at(0));
  }
  co_return target;
}

QCoro::Task<MediaPlayerAnswer> MprisMediaPlayers::command(std::string player, MediaCommand command) {
  const Target target = co_await resolve(std::move(player));
  if (target.answer) co_return *target.answer;
  const Method method = methodFor(command);
  // Empty properties refuse nothing, so a player that reported none is still sent the command.
  if (!offers(target.properties, QStringLiteral("CanControl")) || !offers(target.properties, method.capability))
    co_return answerWith(MediaPlayerAnswer::Status::refused);
  // The bus can be dereferenced here because resolve() always sets an answer when there is none.
  const QDBusMessage reply = co_await callWithin(
      *bus_, QDBusMessage::createMethodCall(target.busName, kObjectPath, kPlayerInterface, method.name), callLimit_);
  if (busErrorKind(reply) != BusErrorKind::none) co_return answerForError(reply);
  co_return answerWith(MediaPlayerAnswer::Status::done);
}

QCoro::Task<MediaPlayerAnswer> MprisMediaPlayers::read(std::string player) {
  const Target target = co_await resolve(std::move(player));
  if (target.answer) co_return *target.answer;
  MediaPlayerAnswer answer = answerWith(MediaPlayerAnswer::Status::done);
  // Paused and stopped both read as not playing. Missing metadata leaves title and url empty and
  // the artists list without entries, and the answer is still done.
  answer.playing = target.properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
  const QVariantMap metadata = asMap(target.properties.value(QStringLiteral("Metadata")));
  answer.track.title = metadata.value(QStringLiteral("xesam:title")).toString().toStdString();
  for (const QString& artist : asStrings(metadata.value(QStringLiteral("xesam:artist"))))
    if (!artist.trimmed().isEmpty()) answer.track.artists.push_back(artist.trimmed().toStdString());
  answer.track.url = metadata.value(QStringLiteral("xesam:url")).toString().toStdString();
  co_return answer;
}

// Polls until the player's name has an owner. The deadline is checked after each question, so even
// a limit of zero asks once, and the wait can run past the limit by one pause and one bus call. An
// error reply counts as not there yet.
QCoro::Task<bool> MprisMediaPlayers::waitFor(std::string player, std::chrono::milliseconds limit) {
  if (!bus_) co_return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    QDBusMessage ask = busCall(QStringLiteral("NameHasOwner"));
    ask << kPrefix + QString::fromStdString(player);
    const QDBusMessage reply = co_await callWithin(*bus_, std::move(ask), callLimit_);
    if (busErrorKind(reply) == BusErrorKind::none && !reply.arguments().isEmpty() && reply.arguments().at(0).toBool())
      co_return true;
    if (std::chrono::steady_clock::now() >= deadline) co_return false;
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
  }
}

std::unique_ptr<MediaPlayers> makeMprisMediaPlayers() {
  // With no session bus the object is still created, and its calls report that nothing is running.
  return std::make_unique<MprisMediaPlayers>(sessionBusIfPresent());
}

}  // namespace kestro::platform
