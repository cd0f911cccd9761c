#pragma once
// Playback control of the music player on this Mac (Spotify or Music): kept on a small local tool
// set, one step, no connected-app search.

#include <optional>
#include <string>
#include <string_view>

namespace kestro::LocalMediaIntent {

// One to fourteen words that ask to play, pause, skip or name what is playing; library work
// (saving, following, queueing, discovering) is not playback.
bool isLocalMediaAsk(std::string_view ask);
// "Spotify", "Music" or nothing.
std::optional<std::string> mediaAppDisplayName(std::string_view ask);
// "LOCAL MEDIA CONTROL: ..."
std::string guidance(std::string_view ask);

}  // namespace kestro::LocalMediaIntent
