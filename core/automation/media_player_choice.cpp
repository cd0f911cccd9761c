/*
 * Picks an index in a single pass, holding the best candidate so far; a full tie keeps the earlier
 * one, since only a strictly larger lastActive replaces it.
 */
#include "core/automation/media_player_choice.h"

namespace kestro {

std::optional<std::size_t> chooseMediaPlayer(const std::vector<MediaPlayerCandidate>& candidates) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!best) {
      best = i;
      continue;
    }
    const MediaPlayerCandidate& c = candidates[i];
    const MediaPlayerCandidate& b = candidates[*best];
    if (c.playing != b.playing ? c.playing : c.lastActive > b.lastActive) best = i;
  }
  return best;
}

}  // namespace kestro
