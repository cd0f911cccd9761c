#include "core/intents/local_media_intent.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(LocalMediaIntent, RecognisesPlaybackControl) {
  const std::pair<const char*, bool> cases[] = {
      {"pause", true},
      {"Unpause!", true},
      {"skip this song", true},
      {"what's playing", true},
      {"play some music please", true},
      {"hit play", true},  // "play" as the last word
      {"play music on spotify", true},
      {"play the new album by radiohead", false},  // "album" is not a generic word
      {"add this song to my playlist", false},     // library veto
      {"play my discover weekly", false},          // veto word
      {"please could you maybe just pause the music for me right now if that is ok", false},  // 16 words
      {"pause the music for me now please thanks and then tell me a joke", true},  // 14 words
      {"pause the video", false},
      {"", false},
  };
  for (const auto& [ask, expected] : cases) {
    SCOPED_TRACE(ask);
    EXPECT_EQ(LocalMediaIntent::isLocalMediaAsk(ask), expected);
  }
}

TEST(LocalMediaIntent, GuidanceNamesThePlayer) {
  EXPECT_EQ(LocalMediaIntent::mediaAppDisplayName("pause spotify"), "Spotify");
  EXPECT_EQ(LocalMediaIntent::mediaAppDisplayName("skip in apple music"), "Music");
  EXPECT_EQ(LocalMediaIntent::mediaAppDisplayName("open the music app"), "Music");
  EXPECT_EQ(LocalMediaIntent::mediaAppDisplayName("next song"), std::nullopt);

  const std::string opening =
      "LOCAL MEDIA CONTROL: This is playback control on this computer \u2014 handle it locally in ONE "
      "step. Use run_app_action with app 'Spotify' or 'Music' (actions: play, pause, playpause, "
      "next_track, previous_track, now_playing). ";
  const std::string closing =
      " Do NOT call COMPOSIO_SEARCH_TOOLS or any web API for play/pause/skip \u2014 the local action "
      "is instant and free, and it launches the app by itself if needed.";
  EXPECT_EQ(LocalMediaIntent::guidance("pause spotify"),
            opening + "The user named Spotify \u2014 target it." + closing);
  EXPECT_EQ(LocalMediaIntent::guidance("next song"),
            opening + "No player was named \u2014 prefer the one already running (Spotify or Music)." +
                closing);
}

}  // namespace
}  // namespace kestro
