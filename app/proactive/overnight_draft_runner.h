#pragma once
// While the user is away, at most once a day, plans a few useful things for the morning: it
// gathers what the assistant knows (long-term memory, the receipt log's tail, earlier offers,
// connected apps, playbooks), asks the model once through a message batch, turns the reply into
// morning cards, stores them and records them as offered, may hand the most ambitious card to
// the overnight run, and then tells `onDraftsReady`.
//
// Its gates run 90 s after `start()`, then every 900 s, and whenever the system wakes: planning
// needs drafts and memory switched on, no session or live conversation, a planning hour (from
// 01:00 until the morning hour after five idle minutes, from the morning hour until 20:59 after
// 45 idle seconds, never from 21:00 to 00:59), no run today and a daily budget not used up. The
// day is taken before planning starts, so a second trigger finds it taken; a failed call or an
// unusable reply gives it back for a retry, up to three attempts a day.
//
// Main thread; the memory database, the receipt tail, parsing and the stores run on worker
// threads, the model call on the main thread's event loop.

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/base/scheduler.h"
#include "app/llm/llm_completion_service.h"
#include "app/proactive/proactive_context.h"
#include "core/proactive/morning_draft_item.h"
#include "core/proactive/morning_planner.h"

namespace kestro {

class MorningArtifacts;
class MorningDraftStore;
class MorningOfferLog;
class SessionModel;
namespace platform {
class DisplayState;
}

class OvernightDraftRunner final : public QObject {
  Q_OBJECT
 public:
  static constexpr double firstCheckSeconds = 90;
  static constexpr double checkIntervalSeconds = 900;
  static constexpr const char* lastRunDayKey = "Kestro.morningDraftLastRunDay";
  static constexpr const char* planningModel = "claude-sonnet-5";
  static constexpr int maxOutputTokens = 4000;
  static constexpr int failuresPerDay = 3;

  // The planning call: LLMCompletionService::sendBatchedUserMessage.
  using Planner = std::function<QCoro::Task<LLMResult<LLMReply>>(BatchedRequest)>;

  struct Services {
    ProactiveContext context;
    MorningDraftStore& store;
    MorningArtifacts& artifacts;
    Planner planner;
    // The connected-app toolkits remembered from past use (ComposioToolMemory::knownToolkits).
    std::function<std::vector<std::string>()> knownToolkits;
  };

  OvernightDraftRunner(SessionModel* session, Services services, QObject* parent = nullptr);
  ~OvernightDraftRunner() override;

  // Starts the clock, and the wake trigger when a display state is given.
  void start(platform::DisplayState* display = nullptr);

  // Called on the main thread after a plan with at least one card was stored.
  std::function<void()> onDraftsReady;
  // Carries one card out overnight and answers it as it should be stored (built or failed), or
  // nothing when no run took place. Installed by the application.
  std::function<QCoro::Task<std::optional<MorningDraftItem>>(MorningDraftItem)> nightShiftExecutor;

  // The idle seconds planning needs at that hour; none in the hours without planning.
  static std::optional<double> requiredIdleSeconds(WallTime t, int morningHour, std::string_view zoneId);

  // One pass of the gates (the timer's and the wake's).
  void evaluate();

 private:
  static QCoro::Task<> runPlanning(QPointer<OvernightDraftRunner> self, int maxItems, std::set<std::string> dismissedKeys,
                                   WallTime now);
  QCoro::Task<> handOff(const std::vector<MorningDraftItem>& items);
  void notePlanFailure(WallTime now);
  bool hasRunToday(WallTime now) const;
  void receipt(const std::string& outcome, std::map<std::string, std::string> detail, bool success,
               std::optional<std::string> error = std::nullopt);

  QPointer<SessionModel> session_;
  Services services_;
  ScheduledWork first_;
  ScheduledWork timer_;
  int failedAttempts_ = 0;
  std::string failedAttemptsDayKey_;
};

}  // namespace kestro
