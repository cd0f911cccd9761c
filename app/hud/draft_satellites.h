#pragma once
// The side panels the morning cards are shown in, one per card beside the notch, as the
// morning-draft presenter sees them: it hands over the live cards and hears back what the user
// did. DraftSatelliteController is the display's; main thread only.

#include <functional>
#include <vector>

#include "core/proactive/morning_draft_item.h"

namespace kestro {

class DraftSatellites {
 public:
  virtual ~DraftSatellites() = default;

  // Replaces whatever is shown by panels for the cards; false when nothing could be placed (no
  // screen, the display dark or locked, no cards).
  virtual bool present(const std::vector<MorningDraftItem>& items, bool animated) = 0;

  // Set by the owner. Open on a built card; Follow up on a built card and Do it on every other
  // card; the dismiss button; and the panels leaving on their own, with whether the user
  // interacted with them meanwhile.
  std::function<void(const MorningDraftItem&)> onOpen;
  std::function<void(const MorningDraftItem&)> onFollowUp;
  std::function<void(const MorningDraftItem&)> onDismiss;
  std::function<void(bool interacted)> onAutoRetract;
};

}  // namespace kestro
