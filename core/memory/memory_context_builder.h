#pragma once
// Turns the memory database into prompt text. For a conversational turn it picks at most 24
// fact lines, led by the facts that match the user's words and their one-hop neighbours, then
// the standing preferences and noticed patterns, then the most recently updated other facts, and
// at most 4 recent session summaries, framed as the memory block. For the overnight planner it
// makes a plainer bundle of the most recently updated facts with their dates.
//
// Every call reads the database afresh and never writes to it. Dates are local calendar dates in
// the given IANA zone (the system's zone when empty).

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory/memory_store.h"

namespace kestro::MemoryContextBuilder {

inline constexpr std::size_t maxFacts = 24;
inline constexpr std::size_t maxEpisodes = 4;

// The second line of every memory block.
extern const std::string_view preamble;

struct Bundle {
  std::vector<std::string> factLines;     // rendered facts and relation lines, without bullets
  std::vector<std::string> episodeLines;  // one per session summary

  bool isEmpty() const { return factLines.empty() && episodeLines.empty(); }
  // "" when empty; otherwise "<memory>", the preamble, "- " fact lines, "Recent context:" and
  // "- " episode lines when there are any, "</memory>", joined by line feeds.
  std::string rendered() const;

  bool operator==(const Bundle&) const = default;
};

// The block for a turn, "" when the selection is empty or a required read fails. Never fails.
std::string memoryBlock(MemoryStore& store, std::string_view userText, std::string_view zoneId = {});
// The selection for a turn. Fails only when reading the active entities or the recent episodes
// fails; the other lookups count as empty when they fail.
MemoryStore::Result<Bundle> buildBundle(MemoryStore& store, std::string_view userText,
                                        std::string_view zoneId = {});
// The planner's selection: the `maxFacts` most recently updated eligible facts, each with
// " [last updated yyyy-MM-dd]", and the `maxEpisodes` newest summaries. Counts must not be
// negative.
MemoryStore::Result<Bundle> plannerBundle(MemoryStore& store, int maxFacts, int maxEpisodes,
                                          std::string_view zoneId = {});

// One fact's line: "(noticed) " for observed facts, the kind with a capital, the name, then
// ": value" when the attributes hold "value", else "(key=value, …)" sorted by key.
std::string renderFact(const MemoryEntity& entity);

// The lower-cased pieces of the text between characters that are not letters, marks or digits
// (so apostrophes and hyphens split words), of at least 3 characters, stopwords dropped.
std::set<std::string> meaningfulTokens(std::string_view text);
// The same with pieces of at least 2 characters ("tv", "pr").
std::set<std::string> exactMatchTokens(std::string_view text);

}  // namespace kestro::MemoryContextBuilder
