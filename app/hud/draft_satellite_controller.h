#pragma once
// The morning drafts as satellites: up to five 44-point puffs in a row 10 points below the notch
// band, right of the screen's centre; one grows into a 320 x 226 card while the pointer rests on
// it. The set leaves as a whole when a draft is opened or followed up, or after 45 s in which no
// card was open; a single card can be dismissed. Frames are global top-left points; every delay
// runs on the Scheduler. Main thread only. What the user does with a card reaches the inherited
// callbacks (the morning-draft presenter sets them).

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/base/scheduler.h"
#include "app/hud/draft_satellites.h"
#include "core/geometry/geometry.h"
#include "core/proactive/morning_draft_item.h"

namespace kestro {

class DraftSatelliteView;
class SatellitePanel;

namespace platform {
class DisplayState;
class Screens;
struct ScreenInfo;
}  // namespace platform

class DraftSatelliteController final : public QObject, public DraftSatellites {
  Q_OBJECT
 public:
  static constexpr std::size_t kMaxCards = 5;
  static constexpr double kRetractSeconds = 45;

  DraftSatelliteController(const platform::Screens& screens, platform::DisplayState& display, Scheduler& scheduler,
                           QObject* parent = nullptr);
  ~DraftSatelliteController() override;

  // Replaces what is shown by cards for the first five items; true when a card was placed (none
  // without a screen, while the display is dark, or for no items).
  bool present(const std::vector<MorningDraftItem>& items, bool animated) override;
  void retractAll(bool animated);

  // The cards on screen (the agent satellites are placed after them).
  std::size_t panelCount() const { return panels_.size(); }
  SatellitePanel* panel(const std::string& id) const;
  DraftSatelliteView* view(const std::string& id) const;
  std::optional<Rect> targetFrame(const std::string& id) const;
  int hoverCount() const { return hoverCount_; }
  bool sawInteraction() const { return sawInteraction_; }
  bool isRetractPending() const { return retractWork_.isActive(); }
  void finishAnimations();

  struct Anchor {
    double x = 0;
    double top = 0;
  };
  static Anchor anchor(std::size_t slot, const platform::ScreenInfo& screen);

 private:
  SatellitePanel* buildPanel(const MorningDraftItem& item, Anchor anchor);
  void handleHover(bool hovering, QPointer<SatellitePanel> panel, Anchor anchor);
  void dismiss(const MorningDraftItem& item);
  void close(SatellitePanel* panel, bool animated);
  void scheduleAutoRetract();

  const platform::Screens& screens_;
  platform::DisplayState& display_;
  Scheduler& scheduler_;
  std::map<std::string, QPointer<SatellitePanel>> panels_;
  std::vector<QPointer<SatellitePanel>> all_;  // every panel built, for cleanup
  int hoverCount_ = 0;
  bool sawInteraction_ = false;
  ScheduledWork retractWork_;
  std::vector<ScheduledWork> staggered_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestro
