#pragma once
// The suggestions the session publishes besides its answers: the proactive chip (a stalled
// project to pick back up), the integration chip (an app or server that fits what is in front
// of the user), and after an answer that admits it cannot help, a catalog server or a
// connected app that would let it. Value types and the chips' fixed numbers and sentences.

#include <map>
#include <string>
#include <string_view>

#include "core/mcp/composio_app_suggestion_engine.h"

namespace kestro {

// A nudge of the proactive assistant; equal when all five fields are.
struct ProactiveChip {
  std::string entityID;
  std::string projectName;
  int idleDays = 0;
  std::string triggerKey;
  std::string message;
  friend bool operator==(const ProactiveChip&, const ProactiveChip&) = default;
};

// What the foreground-context monitor found for the application or site in front.
struct IntegrationSuggestion {
  std::string serverID;
  std::string serverName;
  std::string contextLabel;
  std::string triggerKey;
  friend bool operator==(const IntegrationSuggestion&, const IntegrationSuggestion&) = default;
};

namespace SuggestionChips {

inline constexpr double proactiveLifetimeSeconds = 90;
inline constexpr double integrationLifetimeSeconds = 12;
// A proactive chip that expires after more than this many seconds without input was not seen.
inline constexpr double unseenThresholdSeconds = 80;
inline constexpr std::string_view receiptKind = "proactive_suggestion";

inline bool probablyUnseen(double secondsSinceLastInput) { return secondsSinceLastInput > unseenThresholdSeconds; }

// The ask an accepted chip starts.
std::string acceptSeed(std::string_view projectName);

// The receipt details: "outcome", "project", and for "surfaced" also "idle_days".
std::map<std::string, std::string> receiptDetail(std::string_view outcome, std::string_view project);
std::map<std::string, std::string> surfacedDetail(const ProactiveChip& chip);

}  // namespace SuggestionChips
}  // namespace kestro
