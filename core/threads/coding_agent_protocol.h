#pragma once
// What Kestro says to the external coding agent (the Claude Code command-line tool) and reads
// back from it: its argument list, one line of its stream-JSON output as an event, the progress
// label of each of its tools, and how its end becomes a run's outcome.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::CodingAgent {

inline constexpr const char* defaultCommand = "claude";
inline constexpr const char* commandSetting = "Kestro.codingAgentCommand";
inline constexpr int maxTurns = 40;
inline constexpr double deadlineSeconds = 900;
inline constexpr double minBudgetUSD = 0.5;
inline constexpr double maxBudgetUSD = 10.0;

inline constexpr const char* installSentence =
    "The coding agent needs the Claude Code CLI installed (npm install -g @anthropic-ai/claude-code).";
inline constexpr const char* ownKeySentence =
    "The coding agent needs a bring-your-own-key setup (it can't use Kestro-managed keys).";
inline constexpr const char* notFoundText = "Claude Code CLI not found.";
inline constexpr const char* cancelledText = "Cancelled.";
inline constexpr const char* deadlineText =
    "The coding agent hit the 15-minute limit and was stopped. Partial work is in the project folder.";
inline constexpr const char* noKeyText = "No Anthropic key saved \u2014 the coding agent needs your Brain API key.";
inline constexpr const char* startLabel = "Starting the coding agent\u2026";
std::string launchFailedText(std::string_view description);
std::string exitedWithoutResultText(int status);

// The 16 tool permissions handed to the agent, in order.
const std::vector<std::string>& allowedTools();
// "-p", the prompt, "--bare", "--output-format", "stream-json", "--verbose", "--max-turns", "40",
// "--max-budget-usd", the budget ("%.2f", at least 0.10), "--model", "sonnet",
// "--no-session-persistence", "--allowedTools" and each permission.
std::vector<std::string> buildArguments(std::string_view prompt, double budgetUSD);

struct RunOutcome {
  enum class Status { finished, stopped, failed };
  Status status = Status::failed;
  std::string resultText;
  double costUSD = 0;
  int turns = 0;
  friend bool operator==(const RunOutcome&, const RunOutcome&) = default;
};

struct StreamEvent {
  enum class Kind { progress, result, other };
  Kind kind = Kind::other;
  std::string label;  // progress
  // result:
  bool success = false;
  std::string subtype;
  std::string text;
  double costUSD = 0;
  int turns = 0;
  friend bool operator==(const StreamEvent&, const StreamEvent&) = default;
};

// One output line; anything that is not an assistant line with text or a tool use, or a result
// line, is `other`.
StreamEvent parseStreamLine(std::string_view line);
// "Writing code…", "Reading the project…", "Running a build step…" or "Working…".
std::string progressLabel(std::string_view toolName);
// The outcome of a run that reported a result.
RunOutcome outcome(const StreamEvent& result);

// The places a built page is looked for, in order, inside the project folder.
const std::vector<std::string>& artifactCandidates();

}  // namespace kestro::CodingAgent
