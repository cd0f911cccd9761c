#pragma once
// The face of one morning draft: collapsed, a 28-point puff whose mood follows the draft's status
// (a brass pip when built overnight, a fault pip when it failed, a ring for an idea); after 0.2 s
// of rest under the pointer, a dark 320 x 226 card with a caption in capitals, the title, the
// blurb, why it is offered now, what went wrong or what the night left, its first plan steps and
// its buttons. Main thread only.


#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/base/scheduler.h"
#include "app/hud/satellite_parts.h"
#include "core/hud/puff_field.h"
#include "core/proactive/morning_draft_item.h"

namespace kestro {

class NotchPuffView;

class DraftSatelliteView final : public SatelliteFace {
  Q_OBJECT
 public:
  static constexpr double kWidth = 320;
  static constexpr double kHeight = 226;

  struct Callbacks {
    std::function<void(bool)> onHoverChange;
    std::function<void()> onOpen;
    std::function<void()> onFollowUp;
    std::function<void()> onDismiss;
  };
  struct ButtonChoice {
    std::string symbol;
    std::string label;
    bool prominent = false;
    enum class Action { open, followUp, dismiss } action = Action::dismiss;
    friend bool operator==(const ButtonChoice&, const ButtonChoice&) = default;
  };

  DraftSatelliteView(MorningDraftItem item, Callbacks callbacks, Scheduler& scheduler, QWidget* parent = nullptr);

  static std::string caption(const MorningDraftItem& item);
  static PuffMood mood(MorningDraftItem::Status status);
  static std::vector<ButtonChoice> buttons(const MorningDraftItem& item);

  const MorningDraftItem& item() const { return item_; }
  QPainterPath hoverPath() const override;
  std::vector<SatelliteButton*> buttonWidgets() const { return buttons_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void expandedChanged(bool expanded) override;

 private:
  void layoutButtons();

  MorningDraftItem item_;
  Callbacks callbacks_;
  std::vector<SatelliteButton*> buttons_;
};

}  // namespace kestro
