#include "core/threads/screen_watch_run.h"

#include <cmath>
#include <cstdio>

#include "core/intents/task_title.h"
#include "core/spend/provider_prices.h"
#include "core/text/text.h"
#include "core/threads/background_run.h"

namespace kestro::ScreenWatchRun {

std::string title(const std::optional<std::string>& given, std::string_view trimmedCondition) {
  if (given && !given->empty()) return *given;
  return "Watching: " + TaskTitle::derive(trimmedCondition, 60);
}

std::string progressLabel(std::string_view detail, int checks) {
  return "Watching \u2014 " + (detail.empty() ? std::string("not yet") : std::string(detail)) + " (check " +
         std::to_string(checks) + ")";
}

std::string minutesText(double elapsedSeconds) {
  const double minutes = std::max(1.0, elapsedSeconds / 60.0);
  char buffer[64];
  // "%.0f" writes no decimal separator, so the locale cannot change it.
  std::snprintf(buffer, sizeof buffer, "%.0f minutes", minutes);
  return buffer;
}

double checkCost(const LLMUsage& usage) { return BackgroundRun::cost(usage, checkerModel); }

std::string_view outcomeLabel(Outcome outcome) {
  switch (outcome) {
    case Outcome::triggered: return "triggered";
    case Outcome::cancelled: return "cancelled";
    case Outcome::budgetCapped: return "budget_capped";
    case Outcome::dailyBudgetCapped: return "daily_budget_capped";
    case Outcome::durationCapped: return "duration_capped";
    case Outcome::captureFailed: return "capture_failed";
    case Outcome::evaluateFailed: return "evaluate_failed";
    case Outcome::evaluatorOffContract: return "evaluator_off_contract";
  }
  return "cancelled";
}

AgentThread::Status status(Outcome outcome) {
  switch (outcome) {
    case Outcome::triggered: return AgentThread::Status::finished;
    case Outcome::cancelled: return AgentThread::Status::cancelled;
    case Outcome::budgetCapped:
    case Outcome::dailyBudgetCapped:
    case Outcome::durationCapped: return AgentThread::Status::stopped;
    default: return AgentThread::Status::failed;
  }
}

std::string endingText(const Ending& e) {
  const std::string checks = std::to_string(e.checks);
  switch (e.outcome) {
    case Outcome::triggered:
      return "SCREEN WATCH ALERT \u2014 the thing the user asked to be told about just happened" +
             (e.detail.empty() ? std::string(".") : ": " + e.detail) +
             " Tell them RIGHT NOW, clearly and briefly. (Caught on check " + checks + " after " +
             minutesText(e.elapsedSeconds) + ".)";
    case Outcome::cancelled: return "";
    case Outcome::budgetCapped:
      return "Stopped watching after " + minutesText(e.elapsedSeconds) + " (" + checks +
             " checks) \u2014 the watch reached its per-task budget without the condition happening. Ask me to keep "
             "watching, or raise the per-task budget in Settings.";
    case Outcome::dailyBudgetCapped:
      return "Stopped watching after " + minutesText(e.elapsedSeconds) +
             " \u2014 today's budget was reached. The condition had not happened yet.";
    case Outcome::durationCapped:
      return "Stopped watching after 8 hours (" + checks +
             " checks) \u2014 the condition never happened. Ask me to start a fresh watch if you still want it.";
    case Outcome::captureFailed:
      return "The screen watch stopped \u2014 Kestro couldn't see the screen (screen viewing off, display "
             "asleep, or a password field active).";
    case Outcome::evaluateFailed:
      return "The screen watch stopped \u2014 checking the screen kept failing (" + text::prefix(e.errorDescription, 120) +
             ").";
    case Outcome::evaluatorOffContract:
      return "The screen watch stopped \u2014 the checker stopped answering sensibly. Ask me to start a fresh watch.";
  }
  return "";
}

std::map<std::string, std::string> receipt(std::string_view threadID, const Ending& e) {
  return {{"task", std::string(threadID)},
          {"outcome", std::string(outcomeLabel(e.outcome))},
          {"ticks", std::to_string(e.checks)},
          {"duration_ms", std::to_string(static_cast<long long>(std::floor(e.elapsedSeconds * 1000)))},
          {"cost_usd", text::fixedDecimals(e.spentUSD, 4)}};
}

std::optional<std::string> receiptError(const Ending& e) {
  switch (e.outcome) {
    case Outcome::captureFailed:
    case Outcome::evaluateFailed:
    case Outcome::evaluatorOffContract: return endingText(e);
    default: return std::nullopt;
  }
}

}  // namespace kestro::ScreenWatchRun
