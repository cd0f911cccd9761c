#pragma once
// The face of one agent satellite: collapsed, a 28-point puff whose mood follows the thread's
// status; after 0.2 s of rest under the pointer, a dark card beside it with the status word, the
// title, a detail line, the cost and the buttons that fit the status. Always laid out at the full
// 340 x 290 points; the panel decides how much of it shows. Main thread only.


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

class AgentSatelliteView final : public SatelliteFace {
  Q_OBJECT
 public:
  static constexpr double kWidth = 340;
  static constexpr double kHeight = 290;

  struct ButtonChoice {
    std::string symbol;
    std::string label;
    bool prominent = false;
    enum class Action { pause, resume, cancel, open, followUp, retry, done } action = Action::done;
    friend bool operator==(const ButtonChoice&, const ButtonChoice&) = default;
  };

  AgentSatelliteView(AgentSatelliteModel& model, Scheduler& scheduler, QWidget* parent = nullptr);

  static std::string statusWord(AgentThread::Status status);
  static std::optional<std::string> detailLine(const AgentThread& thread);
  static std::optional<std::string> costLine(const AgentThread& thread);
  static PuffMood mood(AgentThread::Status status);
  static std::vector<ButtonChoice> buttons(const AgentThread& thread);
  static std::string accessibleLabel(const AgentThread& thread);

  double cardHeight() const { return cardHeight_; }
  QPainterPath hoverPath() const override;
  std::vector<SatelliteButton*> buttonWidgets() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void expandedChanged(bool expanded) override;

 private:
  void rebuild();
  // Lays the card's lines out, drawing them when a painter is given; the height used.
  double layoutCard(QPainter* painter) const;

  AgentSatelliteModel& model_;
  std::vector<SatelliteButton*> buttons_;
  double cardHeight_ = kHeight;
};

}  // namespace kestro
