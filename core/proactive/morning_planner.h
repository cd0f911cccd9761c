#pragma once
// The overnight planner: what the assistant knows, gathered into a snapshot, becomes the system
// and user prompts of one model call (the system prompt's text is resources/proactive/
// planner_system_prompt.txt), and the model's JSON array becomes at most `maxItems` new morning
// cards, free of malformed items, keys offered or dismissed before, and topics too close to a
// recent or banned one. Pure; any thread.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/proactive/morning_draft_item.h"

namespace kestro::MorningPlanner {

inline constexpr int maxItems = 3;
// Two topics are the same from this overlap on.
inline constexpr double sameTopicOverlap = 0.4;

struct Snapshot {
  std::vector<std::string> factLines;
  std::vector<std::string> episodeLines;
  std::vector<std::string> projectNames;
  std::vector<std::string> connectedApps;
  std::vector<std::string> recentOfferLines;
  std::string dateLine;
  std::vector<std::string> capabilityLines;
  std::vector<std::string> evidenceLines;
  std::vector<std::string> playbookLines;

  // Nothing to plan from: no facts, no episodes and no projects.
  bool isEmpty() const { return factLines.empty() && episodeLines.empty() && projectNames.empty(); }
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The system prompt asking for at most `maxItems` items.
std::string systemPrompt(int maxItems);
// The same from the text of a prompt file ("{maxItems}" stands for the number).
std::string systemPrompt(std::string_view authored, int maxItems);
// resources/proactive/planner_system_prompt.txt.
std::filesystem::path systemPromptFile();
std::string userPrompt(const Snapshot& snapshot);

// The model's cards, in reply order. `excludedKeys` are keys not to offer again;
// `recentTopicSets` the topics not to repeat.
std::vector<MorningDraftItem> parse(std::string_view reply, std::chrono::system_clock::time_point now, int maxItems,
                                    const std::set<std::string>& excludedKeys,
                                    const std::vector<std::set<std::string>>& recentTopicSets);
// Whether the reply holds a JSON array at all (a well-formed empty plan versus an unusable one).
bool replyParsesAsArray(std::string_view reply);

// The title's words, lower-cased, joined by single spaces.
std::string dedupeKey(std::string_view title);
// The meaningful tokens of the title, a space and the task prompt.
std::set<std::string> topicTokens(std::string_view title, std::string_view taskPrompt);
// Shared tokens over all tokens; 0 when either set is empty.
double topicOverlap(const std::set<std::string>& a, const std::set<std::string>& b);

// The reply's array: the whole reply, else the text from its first "[" to its last "]".
std::optional<nlohmann::json> extractJSONArray(std::string_view reply);
// A trimmed string of at most `max` characters, cut at a space past the middle and ended with an
// ellipsis when longer; none for a non-string or a blank one.
std::optional<std::string> softTrimmed(const nlohmann::json* value, std::size_t max);
// The non-blank strings of an array, trimmed and cut to `maxLength`, at most `maxCount`.
std::vector<std::string> trimmedStrings(const nlohmann::json* value, std::size_t maxCount, std::size_t maxLength);

}  // namespace kestro::MorningPlanner
