#pragma once
// The half-hourly nudge about a project gone quiet: 45 s after `start()`, then every 1,800 s,
// it walks its gates (proactive mode, memory switch, display switch, session, a user who is
// there, two hours since the last nudge); when they pass it looks for stalled projects in the
// memory database (on a worker thread, with a connection of its own) and hands at most one to
// the session as the proactive chip. Per-key showings, the last nudge and the monthly counts
// are kept in the preferences so that spacing, a 12-hour cooldown and three showings a month
// survive relaunches; each gate that stays closed leaves one "proactive_check" receipt a day.
// A chip that expires unseen gives its showing back. Main thread.

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/base/scheduler.h"
#include "app/proactive/proactive_context.h"
#include "core/proactive/proactive_engine.h"

namespace kestro {

class SessionModel;

class ProactiveAssistant final : public QObject {
  Q_OBJECT
 public:
  static constexpr double firstCheckSeconds = 45;
  static constexpr double checkIntervalSeconds = 1800;
  static constexpr double absentSeconds = 90;
  static constexpr double spacingSeconds = 7200;
  static constexpr double cooldownSeconds = 43'200;
  static constexpr int showingsPerMonth = 3;
  static constexpr const char* lastShownKey = "Kestro.proactiveLastShownByKey";
  static constexpr const char* lastAnyNudgeKey = "Kestro.proactiveLastAnyNudge";
  static constexpr const char* surfacedCountsKey = "Kestro.proactiveSurfacedCounts";

  ProactiveAssistant(SessionModel* session, ProactiveContext context, QObject* parent = nullptr);
  ~ProactiveAssistant() override;

  void start();
  // One pass of the gates (the timer's).
  void evaluate();

  // Finds the stalled project on a worker thread (the memory database, the time, the suppressed
  // keys, the keys on cooldown). Default: `detectInMemory`.
  using Detector = std::function<std::optional<ProactiveEngine::Suggestion>(
      const std::filesystem::path& database, WallTime now, const std::set<std::string>& suppressed,
      const std::set<std::string>& onCooldown)>;
  Detector detector;
  static std::optional<ProactiveEngine::Suggestion> detectInMemory(const std::filesystem::path& database, WallTime now,
                                                                   const std::set<std::string>& suppressed,
                                                                   const std::set<std::string>& onCooldown);

  // "<trigger key>#yyyy-MM" in the user's zone.
  std::string monthKey(const std::string& triggerKey, WallTime now) const;

 private:
  static QCoro::Task<> detectAndPresent(QPointer<ProactiveAssistant> self, std::set<std::string> suppressed,
                                        std::set<std::string> onCooldown);
  void present(const ProactiveEngine::Suggestion& suggestion);
  void refund(const std::string& triggerKey);
  void noteGate(const std::string& gate);
  void loadClocks();
  void persistClocks();

  QPointer<SessionModel> session_;
  ProactiveContext context_;
  ScheduledWork first_;
  ScheduledWork timer_;
  std::map<std::string, WallTime> lastShownByKey_;
  std::optional<WallTime> lastAnyNudge_;  // none: never (the distant past)
  std::map<std::string, long long> surfacedCountByKey_;
  std::string gateLoggedDay_;
  std::set<std::string> gatesLoggedToday_;
};

}  // namespace kestro
