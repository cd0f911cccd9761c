#pragma once
// Draft satellites for tests: every presentation is recorded, placing succeeds unless the test
// says the screen is dark, and the user's actions on a card are played through the callbacks.

#include <functional>
#include <vector>

#include "app/hud/draft_satellites.h"

namespace kestro::testing {

class RecordingDraftSatellites final : public DraftSatellites {
 public:
  bool present(const std::vector<MorningDraftItem>& items, bool animated) override {
    presentations.push_back(items);
    lastAnimated = animated;
    return !items.empty() && !(isDark && isDark());
  }

  void open(const MorningDraftItem& item) { if (onOpen) onOpen(item); }
  void followUp(const MorningDraftItem& item) { if (onFollowUp) onFollowUp(item); }
  void dismiss(const MorningDraftItem& item) { if (onDismiss) onDismiss(item); }
  void retract(bool interacted) { if (onAutoRetract) onAutoRetract(interacted); }

  // Answers whether the screen is dark now (the display state's isDark); unset: never.
  std::function<bool()> isDark;
  std::vector<std::vector<MorningDraftItem>> presentations;
  bool lastAnimated = false;
};

}  // namespace kestro::testing
