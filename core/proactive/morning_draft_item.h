#pragma once
// One morning draft: a piece of work the assistant planned (and perhaps built) overnight and
// offers in the morning. A plain value record; the draft store keeps them, the draft satellites
// show them.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

struct MorningDraftItem {
  enum class Status { ready, suggestion, failed, opened, dismissed };
  enum class Tier { chore, substantive, flagship, insight };
  using Time = std::chrono::system_clock::time_point;

  std::string id;  // unique per draft
  Time createdAt;
  std::string title;
  std::string blurb;
  std::string taskPrompt;
  std::vector<std::string> plan;  // the steps planned
  std::vector<std::string> apps;
  std::string kind;
  Status status = Status::suggestion;
  Tier tier = Tier::chore;
  std::optional<std::string> because;  // why the draft is offered today
  std::vector<std::string> evidence;
  std::optional<std::string> failureNote;  // what went wrong overnight
  std::optional<std::string> artifact;     // the file path or address built overnight
  std::optional<std::string> resultNote;
  std::string dedupeKey;

  // Ready, with that artifact and the note's first 300 characters.
  MorningDraftItem withBuiltArtifact(std::optional<std::string> builtArtifact, std::string_view note) const;
  // Failed, with the note's first 200 characters.
  MorningDraftItem withFailure(std::string_view note) const;

  friend bool operator==(const MorningDraftItem&, const MorningDraftItem&) = default;
};

}  // namespace kestro
