#pragma once
// The rules of one screen watch that need no screen: its limits, its title, the progress label
// after each verdict, its cost per check, how it ends (status, result text, receipt).

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/llm/llm_usage.h"
#include "core/threads/agent_thread.h"

namespace kestro::ScreenWatchRun {

inline constexpr int maxWatches = 3;
inline constexpr double maxDurationSeconds = 28800;  // 8 hours
inline constexpr int failureLimit = 3;
inline constexpr const char* checkerModel = "claude-haiku-4-5";
inline constexpr const char* checkerRung = "haiku";
inline constexpr int checkerOutputTokens = 150;
inline constexpr double checkerTimeoutSeconds = 45;
inline constexpr const char* startLabel = "Watching your screen\u2026";

// The given title when present and not empty (as given), else "Watching: " and the derived
// title of the trimmed condition.
std::string title(const std::optional<std::string>& given, std::string_view trimmedCondition);
// "Watching — <detail or "not yet"> (check N)".
std::string progressLabel(std::string_view detail, int checks);
// The seconds as whole minutes, at least 1: "21 minutes" (also "1 minutes").
std::string minutesText(double elapsedSeconds);
// The dollars of one answered check on the checker's model.
double checkCost(const LLMUsage& usage);

enum class Outcome {
  triggered,
  cancelled,
  budgetCapped,
  dailyBudgetCapped,
  durationCapped,
  captureFailed,
  evaluateFailed,
  evaluatorOffContract
};
std::string_view outcomeLabel(Outcome outcome);
AgentThread::Status status(Outcome outcome);

struct Ending {
  Outcome outcome = Outcome::cancelled;
  std::string detail;            // triggered: the checker's detail
  std::string errorDescription;  // evaluateFailed: the error's sentence
  int checks = 0;
  double elapsedSeconds = 0;
  double spentUSD = 0;
};
// The thread's result.
std::string endingText(const Ending& ending);
// The "screen_watch_run" receipt's detail; its error text is `receiptError`.
std::map<std::string, std::string> receipt(std::string_view threadID, const Ending& ending);
std::optional<std::string> receiptError(const Ending& ending);

}  // namespace kestro::ScreenWatchRun
