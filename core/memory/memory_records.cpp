/*
 * Converts the two vocabularies of a fact between enum, raw text and JSON. One name table per enum
 * serves both directions: writing indexes the table by the enum value, and reading searches it and
 * casts the index back.
 */
#include "core/memory/memory_records.h"

#include <nlohmann/json.hpp>

namespace kestro {

namespace {
// The order must be that of the enum. "preference" stands at index 4 and
// MemoryEntityKind::Preference is 4; a name out of place would relabel facts in both directions.
constexpr std::array<std::string_view, 9> kKindNames = {"person", "place",   "app",   "file", "preference",
                                                        "habit",  "project", "style", "other"};
constexpr std::array<std::string_view, 2> kProvenanceNames = {"stated", "observed"};
}  // namespace

std::string_view rawValue(MemoryEntityKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string_view rawValue(MemoryProvenance provenance) {
  return kProvenanceNames[static_cast<std::size_t>(provenance)];
}

std::optional<MemoryEntityKind> memoryEntityKind(std::string_view raw) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == raw) return static_cast<MemoryEntityKind>(i);
  return std::nullopt;
}

std::optional<MemoryProvenance> memoryProvenance(std::string_view raw) {
  for (std::size_t i = 0; i < kProvenanceNames.size(); ++i)
    if (kProvenanceNames[i] == raw) return static_cast<MemoryProvenance>(i);
  return std::nullopt;
}

nlohmann::json toJson(MemoryEntityKind kind) { return std::string(rawValue(kind)); }

nlohmann::json toJson(MemoryProvenance provenance) { return std::string(rawValue(provenance)); }

std::optional<MemoryEntityKind> memoryEntityKindFromJson(const nlohmann::json& value) {
  // The type is checked first because get_ref throws when the JSON value is not a string.
  if (!value.is_string()) return std::nullopt;
  return memoryEntityKind(value.get_ref<const std::string&>());
}

std::optional<MemoryProvenance> memoryProvenanceFromJson(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return memoryProvenance(value.get_ref<const std::string&>());
}

}  // namespace kestro
