#pragma once
// Which media player "the music" means when the user names none: the desktop may have several
// (a music app, a video player, a browser tab), and only the one the user is listening to, or
// last listened to, should answer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

struct MediaPlayerCandidate {
  std::string name;  // how the player is addressed (its bus name)
  bool playing = false;
  // Larger is more recent: the moment it appeared or last changed its playback state, on any
  // increasing scale.
  std::uint64_t lastActive = 0;
};

// The player that plays (the most recently active of several that do), else the most recently
// active one; with a single player, that one. Absent when there is none.
std::optional<std::size_t> chooseMediaPlayer(const std::vector<MediaPlayerCandidate>& candidates);

}  // namespace kestro
