#pragma once
// The face of one agent satellite: collapsed, a 28-point puff whose mood follows the thread's
// status; after 0.2 s of rest under the pointer, a dark card beside it with the status word, the
// title, a detail line, the cost and the buttons that fit the status. Always laid out at the full
// 340 x 290 points; the panel decides how much of it shows. Main thread only.

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "app/base/scheduler.h"
#include "app/hud/satellite_parts.h"
#include "core/hud/puff_field.h"
#include "core/threads/agent_thread.h"

namespace kestro {

class AgentSatelliteModel;
class NotchPuffView;

class AgentSatelliteView final : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kWidth = 340;
  static constexpr double kHeight = 290;

  struct ButtonSpec {
    std::string symbol;
    std::string label;
    bool prominent = false;
    enum class Action { pause, resume, cancel, open, followUp, retry, done } action = Action::done;
    friend bool operator==(const ButtonSpec&, const ButtonSpec&) = default;
  };

  AgentSatelliteView(AgentSatelliteModel& model, Scheduler& scheduler, QWidget* parent = nullptr);

  static std::string statusWord(AgentThread::Status status);
  static std::optional<std::string> detailLine(const AgentThread& thread);
  static std::optional<std::string> costLine(const AgentThread& thread);
  static PuffMood mood(AgentThread::Status status);
  static std::vector<ButtonSpec> buttons(const AgentThread& thread);
  static std::string accessibleLabel(const AgentThread& thread);

  bool expanded() const { return hover_.expanded(); }
  double cardHeight() const { return cardHeight_; }
  // Where the view answers the pointer, in its own coordinates.
  QPainterPath hoverPath() const;
  // The pointer entered or left the hover region (the panel's enter and leave events).
  void setOverRegion(bool inside) { hover_.setOverRegion(inside); }
  std::vector<SatelliteButton*> buttonWidgets() const;
  NotchPuffView* puff() const { return puff_; }
  // Ends the card's fade at once (tests and pictures).
  void finishAnimations();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void rebuild();
  void setExpanded(bool expanded);
  void applyShape();
  // Lays the card's lines out from `top`, drawing them when a painter is given; the height used.
  double layoutCard(QPainter* painter) const;

  AgentSatelliteModel& model_;
  NotchPuffView* puff_;
  std::vector<SatelliteButton*> buttons_;
  SatelliteHoverRule hover_;
  QVariantAnimation* fade_;
  double cardOpacity_ = 0;
  double cardHeight_ = kHeight;
};

}  // namespace kestro
