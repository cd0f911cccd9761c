#pragma once
// One morning draft card: an idea planned overnight, offered to the user in the morning, maybe
// carried out overnight already. A plain value; two cards are equal when every field is.
//
// Its JSON object (one element of "morning-drafts.json") names every field by its own name;
// dates are whole-second ISO 8601 UTC texts, and the three enumerations are held by their raw
// texts. Reading is strict, so that a file someone else wrote is never half taken: a missing or
// null required field, a value of the wrong type or an unknown raw text refuses the card.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

struct MorningDraftItem {
  enum class Kind { draftable, suggestion };
  // The first three are the live ones.
  enum class Status { ready, suggestion, failed, opened, dismissed };
  enum class Tier { chore, substantive, flagship, insight };
  using TimePoint = std::chrono::system_clock::time_point;

  static constexpr std::size_t failureNoteLimit = 200;
  static constexpr std::size_t resultNoteLimit = 300;

  std::string id;
  TimePoint createdAt{};
  std::string title;
  std::string blurb;
  std::string taskPrompt;
  std::vector<std::string> plan;
  std::vector<std::string> apps;
  Kind kind = Kind::suggestion;
  Status status = Status::suggestion;
  Tier tier = Tier::chore;
  std::optional<std::string> because;
  std::optional<std::string> evidence;
  std::optional<std::string> failureNote;
  std::optional<std::string> artifact;
  std::optional<std::string> resultNote;
  std::string dedupeKey;

  bool isLive() const { return status == Status::ready || status == Status::suggestion || status == Status::failed; }
  MorningDraftItem withStatus(Status newStatus) const;
  // Failed, with the first 200 characters of the note; the artifact and result note stay.
  MorningDraftItem withFailure(std::string_view note) const;
  // Ready, with this artifact (none clears it) and the first 300 characters of the note.
  MorningDraftItem withBuiltArtifact(std::optional<std::string> builtArtifact, std::string_view note) const;
  // What the delegated agent is handed to carry the card out now: the task prompt, then the
  // numbered overnight plan and the apps it runs through, by single spaces.
  std::string executionBriefing() const;

  nlohmann::json toJson() const;
  static std::optional<MorningDraftItem> fromJson(const nlohmann::json& object);

  friend bool operator==(const MorningDraftItem&, const MorningDraftItem&) = default;
};

std::string_view rawText(MorningDraftItem::Kind kind);
std::string_view rawText(MorningDraftItem::Status status);
std::string_view rawText(MorningDraftItem::Tier tier);
std::optional<MorningDraftItem::Kind> kindFromRaw(std::string_view raw);
std::optional<MorningDraftItem::Status> statusFromRaw(std::string_view raw);
std::optional<MorningDraftItem::Tier> tierFromRaw(std::string_view raw);

}  // namespace kestro
