#include "core/intents/local_media_intent.h"

#include <algorithm>
#include <vector>

#include "core/intents/ask_normalization.h"

namespace kestro::LocalMediaIntent {

namespace {

constexpr std::size_t kMaxWords = 14;

const PhraseTable& libraryVetoes() {
  static const PhraseTable table{
      "add", "create", "make", "remove", "delete", "save", "share", "follow", "unfollow", "like",
      "queue", "download", "lyrics", "recommend", "recommendations", "discover"};
  return table;
}

const PhraseTable& playbackPhrases() {
  static const PhraseTable table{
      "pause the music", "pause the song", "pause music", "pause playback", "pause my music",
      "pause spotify", "pause apple music", "resume the music", "resume the song", "resume music",
      "resume playback", "resume spotify", "resume apple music", "stop the music", "stop the song",
      "skip this song", "skip the song", "skip this track", "skip the track", "skip song",
      "skip track", "next song", "next track", "previous song", "previous track", "last song",
      "back a song", "what s playing", "whats playing", "what is playing", "what song is this",
      "what song is playing", "what s this song", "whats this song", "now playing"};
  return table;
}

const WordSet& genericPlayTailWords() {
  static const WordSet set{
      "something", "anything", "music", "some", "a", "song", "songs", "tunes", "audio", "playback",
      "on", "in", "spotify", "apple", "the", "please", "thanks", "now", "for", "me", "again", "back",
      "it"};
  return set;
}

}  // namespace

bool isLocalMediaAsk(std::string_view ask) {
  const auto words = AskNormalization::normalizedWords(ask);
  if (words.empty() || words.size() > kMaxWords) return false;
  const std::string p = phrase_words::padded(words);
  if (libraryVetoes().foundIn(p)) return false;
  if (playbackPhrases().foundIn(p)) return true;
  if (words.size() == 1 && (words[0] == "pause" || words[0] == "unpause")) return true;
  const auto play = std::find(words.begin(), words.end(), "play");
  if (play == words.end()) return false;
  return std::all_of(play + 1, words.end(),
                     [](const std::string& w) { return genericPlayTailWords().contains(w); });
}

std::optional<std::string> mediaAppDisplayName(std::string_view ask) {
  const std::string p = AskNormalization::padded(ask);
  if (p.find(" spotify ") != std::string::npos) return "Spotify";
  if (p.find(" apple music ") != std::string::npos || p.find(" music app ") != std::string::npos) {
    return "Music";
  }
  return std::nullopt;
}

std::string guidance(std::string_view ask) {
  std::string text =
      "LOCAL MEDIA CONTROL: This is playback control on this computer \u2014 handle it locally in ONE "
      "step. Use run_app_action with app 'Spotify' or 'Music' (actions: play, pause, playpause, "
      "next_track, previous_track, now_playing). ";
  if (const auto name = mediaAppDisplayName(ask)) {
    text += "The user named " + *name + " \u2014 target it.";
  } else {
    text += "No player was named \u2014 prefer the one already running (Spotify or Music).";
  }
  text += " Do NOT call COMPOSIO_SEARCH_TOOLS or any web API for play/pause/skip \u2014 the local "
          "action is instant and free, and it launches the app by itself if needed.";
  return text;
}

}  // namespace kestro::LocalMediaIntent
