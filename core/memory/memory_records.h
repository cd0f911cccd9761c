#pragma once
// The long-term memory's value records: facts about the user (entities), named links between
// them (relations), one summary per finished session (episodes) and alternative names of facts
// (aliases), and the two small vocabularies that classify a fact. Plain copyable values; equal
// exactly when every field is equal.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/iso_timestamp.h"

namespace kestro {

// Memory times keep milliseconds, the precision the database stores, so a record read back is
// equal to the record written.
using MemoryTime = MillisecondTime;

// What a fact is about. Raw values are the lower-case case names.
enum class MemoryEntityKind { Person, Place, App, File, Preference, Habit, Project, Style, Other };

inline constexpr std::array<MemoryEntityKind, 9> kAllMemoryEntityKinds = {
    MemoryEntityKind::Person, MemoryEntityKind::Place,   MemoryEntityKind::App,
    MemoryEntityKind::File,   MemoryEntityKind::Preference, MemoryEntityKind::Habit,
    MemoryEntityKind::Project, MemoryEntityKind::Style,  MemoryEntityKind::Other};

// Where a fact came from: the user said it, or the assistant noticed it in the user's words.
enum class MemoryProvenance { Stated, Observed };

std::string_view rawValue(MemoryEntityKind kind);
std::string_view rawValue(MemoryProvenance provenance);
// Exact, case-sensitive matches of the raw values; anything else is absent.
std::optional<MemoryEntityKind> memoryEntityKind(std::string_view raw);
std::optional<MemoryProvenance> memoryProvenance(std::string_view raw);

// Both vocabularies travel in JSON as the raw value string; reading any other value (another
// string, another JSON type) is absent.
nlohmann::json toJson(MemoryEntityKind kind);
nlohmann::json toJson(MemoryProvenance provenance);
std::optional<MemoryEntityKind> memoryEntityKindFromJson(const nlohmann::json& value);
std::optional<MemoryProvenance> memoryProvenanceFromJson(const nlohmann::json& value);

// One fact. Active (current) exactly while `validTo` is absent.
struct MemoryEntity {
  std::string id;
  MemoryEntityKind kind = MemoryEntityKind::Other;
  std::string name;
  std::string attributesJSON = "{}";  // the text of one JSON object
  MemoryProvenance provenance = MemoryProvenance::Stated;
  double confidence = 1.0;
  std::optional<std::string> evidenceJSON;
  MemoryTime validFrom{};
  std::optional<MemoryTime> validTo;
  std::optional<std::string> sourceReceiptID;
  MemoryTime createdAt{};
  MemoryTime updatedAt{};

  bool isActive() const { return !validTo.has_value(); }
  bool operator==(const MemoryEntity&) const = default;
};

// A directed, named link from one entity to another. Active exactly while `validTo` is absent.
struct MemoryRelation {
  std::string id;
  std::string subjectID;
  std::string predicate;  // snake_case
  std::string objectID;
  MemoryProvenance provenance = MemoryProvenance::Stated;
  double confidence = 1.0;
  std::optional<std::string> evidenceJSON;
  MemoryTime validFrom{};
  std::optional<MemoryTime> validTo;
  std::optional<std::string> sourceReceiptID;
  MemoryTime createdAt{};
  MemoryTime updatedAt{};

  bool isActive() const { return !validTo.has_value(); }
  bool operator==(const MemoryRelation&) const = default;
};

// The summary of one finished session.
struct MemoryEpisode {
  std::string id;
  std::optional<MemoryTime> sessionStartedAt;
  MemoryTime sessionEndedAt{};
  std::string summary;
  std::string entityIDsJSON = "[]";         // JSON array of entity ids
  std::string sourceReceiptIDsJSON = "[]";  // JSON array of receipt ids
  MemoryTime createdAt{};

  bool operator==(const MemoryEpisode&) const = default;
};

// Another name under which an entity is found (matched without regard to ASCII letter case).
struct MemoryAlias {
  std::string id;
  std::string entityID;
  std::string alias;

  bool operator==(const MemoryAlias&) const = default;
};

}  // namespace kestro
