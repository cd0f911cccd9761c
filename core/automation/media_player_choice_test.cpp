/*
 * Runs the chooser over a table of small player lists and compares the chosen name rather than the
 * index.
 */
#include "core/automation/media_player_choice.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(MediaPlayerChoice, ThePlayingOneElseTheMostRecentlyActiveElseTheOnlyOne) {
  struct Case {
    const char* what;
    std::vector<MediaPlayerCandidate> players;
    std::optional<std::string> chosen;
  };
  // In the first row mpv wins with lastActive 2 against 9, because playing outranks recency.
  const Case cases[] = {
      {"one playing among three, the others more recent",
       {{"vlc", false, 7}, {"mpv", true, 2}, {"firefox", false, 9}},
       "mpv"},
      {"two playing: the more recent",
       {{"vlc", true, 3}, {"mpv", true, 5}, {"firefox", false, 9}},
       "mpv"},
      {"none playing, two paused: the more recently active", {{"vlc", false, 4}, {"mpv", false, 6}}, "mpv"},
      {"none playing, order does not matter", {{"mpv", false, 6}, {"vlc", false, 4}}, "mpv"},
      {"only one, not playing", {{"spotify", false, 0}}, "spotify"},
      {"none", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::size_t> index = chooseMediaPlayer(c.players);
    // An absent index becomes an absent name first, so the empty row never indexes into its empty
    // list.
    EXPECT_EQ(index ? std::optional<std::string>(c.players[*index].name) : std::nullopt, c.chosen) << c.what;
  }
}

}  // namespace
}  // namespace kestro
