#pragma once
// The face of one morning draft: collapsed, a 28-point puff whose mood follows the draft's status
// (a brass pip when built overnight, a fault pip when it failed, a ring for an idea); after 0.2 s
// of rest under the pointer, a dark 320 x 226 card with a caption in capitals, the title, the
// blurb, why it is offered now, what went wrong or what the night left, its first plan steps and
// its buttons. Main thread only.

#include <QVariantAnimation>
#include <QWidget>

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

class DraftSatelliteView final : public QWidget {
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
  struct ButtonSpec {
    std::string symbol;
    std::string label;
    bool prominent = false;
    enum class Action { open, followUp, dismiss } action = Action::dismiss;
    friend bool operator==(const ButtonSpec&, const ButtonSpec&) = default;
  };

  DraftSatelliteView(MorningDraftItem item, Callbacks callbacks, Scheduler& scheduler, QWidget* parent = nullptr);

  static std::string caption(const MorningDraftItem& item);
  static PuffMood mood(MorningDraftItem::Status status);
  static std::vector<ButtonSpec> buttons(const MorningDraftItem& item);

  const MorningDraftItem& item() const { return item_; }
  bool expanded() const { return hover_.expanded(); }
  QPainterPath hoverPath() const;
  void setOverRegion(bool inside) { hover_.setOverRegion(inside); }
  std::vector<SatelliteButton*> buttonWidgets() const { return buttons_; }
  NotchPuffView* puff() const { return puff_; }
  void finishAnimations();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void setExpanded(bool expanded);
  void layoutButtons();

  MorningDraftItem item_;
  Callbacks callbacks_;
  NotchPuffView* puff_;
  std::vector<SatelliteButton*> buttons_;
  SatelliteHoverRule hover_;
  QVariantAnimation* fade_;
  double cardOpacity_ = 0;
};

}  // namespace kestro
