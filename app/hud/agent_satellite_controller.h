#pragma once
// The agent satellites: one small panel per background task or foreground run, in a row just
// below the notch band right of the screen's centre. Born from under the notch, a 44-point puff
// grows into a 340 x 290 card while the pointer rests on it; an ended thread's satellite stays
// 30 s (45 s with a result file, 10 s once Open or Follow up was used), waits while nobody can
// see the screen, then is absorbed into the notch while its neighbours close ranks. Frames are
// global top-left points (the screens' space); every delay runs on the Scheduler. Main thread only.

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/base/scheduler.h"
#include "core/geometry/geometry.h"
#include "core/threads/agent_thread.h"

class QEasingCurve;
class QPropertyAnimation;
class QWidget;

namespace kestro {

class AgentSatelliteModel;
class AgentSatelliteView;
class SatellitePanel;

namespace platform {
class DisplayState;
class Screens;
struct ScreenInfo;
}  // namespace platform

class AgentSatelliteController final : public QObject {
  Q_OBJECT
 public:
  static constexpr double kPuff = 44;
  static constexpr double kCardWidth = 340;
  static constexpr double kCardHeight = 290;
  static constexpr double kSlotStep = 52;

  AgentSatelliteController(const platform::Screens& screens, platform::DisplayState& display, Scheduler& scheduler,
                           QObject* parent = nullptr);
  ~AgentSatelliteController() override;

  // Creates or updates the satellite of one thread.
  void upsert(const AgentThread& thread);

  std::function<void(const std::string&)> onPause;
  std::function<void(const std::string&)> onResume;
  std::function<void(const std::string&)> onCancel;
  std::function<void(const AgentThread&)> onOpen;
  std::function<void(const AgentThread&)> onFollowUp;
  std::function<void(const AgentThread&)> onRetry;
  // Panels placed before the first agent satellite (the morning drafts); negative counts as 0.
  std::function<int()> siblingLeadingCount = [] { return 0; };

  bool hasPanel(const std::string& id) const { return panels_.count(id) > 0; }
  SatellitePanel* panel(const std::string& id) const;
  AgentSatelliteModel* model(const std::string& id) const;
  AgentSatelliteView* view(const std::string& id) const;
  const std::vector<std::string>& order() const { return order_; }
  std::optional<Point> anchor(const std::string& id) const;
  // Where the id's panel is headed (its running animation's end, else its frame).
  std::optional<Rect> targetFrame(const std::string& id) const;
  bool isAbsorbArmed(const std::string& id) const;
  bool isPending(const std::string& id) const { return pendingNoScreenSpawns_.count(id) > 0; }
  bool isAbsorbed(const std::string& id) const { return absorbed_.count(id) > 0; }
  // Runs every frame and fade animation to its end.
  void finishAnimations();

  // Rest frame of slot `slot` on `screen` (global top-left points).
  Rect restFrame(int slot, const platform::ScreenInfo& screen) const;
  static Rect birthFrame(const platform::ScreenInfo& screen);
  static Rect absorbTarget(const platform::ScreenInfo& screen);

 private:
  void spawn(const AgentThread& thread);
  void wireModel(AgentSatelliteModel& model, const std::string& id);
  void handleHover(bool hovering, const std::string& id);
  void armAbsorb(const std::string& id);
  void absorb(const std::string& id);
  void repack();
  void retryPendingSpawns();
  std::optional<platform::ScreenInfo> chosenScreen() const;

  const platform::Screens& screens_;
  platform::DisplayState& display_;
  Scheduler& scheduler_;
  std::map<std::string, QPointer<SatellitePanel>> panels_;
  std::map<std::string, AgentSatelliteModel*> models_;
  std::map<std::string, AgentThread> pendingNoScreenSpawns_;
  std::vector<std::string> order_;
  std::map<std::string, Point> anchors_;
  std::map<std::string, ScheduledWork> absorbTimers_;
  std::set<std::string> absorbed_;
  std::set<std::string> hoveredIDs_;
  std::set<std::string> interacted_;
  std::vector<QPointer<SatellitePanel>> leaving_;  // absorbed panels still shrinking
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestro
