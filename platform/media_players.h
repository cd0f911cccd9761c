#pragma once
// The desktop's media players, driven the way every mainstream Linux player accepts: play,
// pause, skip and "what's playing" by the player's own answer. A player is named by its short
// name ("spotify"), or left unnamed for the one the user listens to: the one playing, else the
// one most recently active.

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kestro::platform {

enum class MediaCommand { play, pause, playPause, next, previous };

struct MediaTrack {
  std::string title;
  std::vector<std::string> artists;
  std::string url;  // the file or stream, when the player says
  friend bool operator==(const MediaTrack&, const MediaTrack&) = default;
};

struct MediaPlayerAnswer {
  enum class Status {
    done,        // the command was taken, or the state was read
    notRunning,  // no such player, or no player at all
    refused,     // the player says it cannot do that now (it declares the command unavailable)
    failed,      // the player answered with an error: `error`
    timedOut,    // the player did not answer in time
  };
  Status status = Status::failed;
  bool playing = false;  // read: whether it plays now
  MediaTrack track;      // read: the current track
  std::string error;
  friend bool operator==(const MediaPlayerAnswer&, const MediaPlayerAnswer&) = default;
};

class MediaPlayers {
 public:
  virtual ~MediaPlayers() = default;
  // `player`: a player's short name, or empty for the one the user listens to.
  virtual QCoro::Task<MediaPlayerAnswer> command(std::string player, MediaCommand command) = 0;
  // Whether it plays and its current track.
  virtual QCoro::Task<MediaPlayerAnswer> read(std::string player) = 0;
  // Waits up to `limit` for the named player to appear (one just launched); whether it did.
  virtual QCoro::Task<bool> waitFor(std::string player, std::chrono::milliseconds limit) = 0;
};

}  // namespace kestro::platform

namespace kestro::platform {
// MPRIS on the session bus, when the session has one (else no player is ever found).
std::unique_ptr<MediaPlayers> makeMprisMediaPlayers();
}  // namespace kestro::platform
