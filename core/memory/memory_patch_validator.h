#pragma once
// The gate between a memory patch and the store. `validate` is the strict check of a whole
// patch (the first problem wins); `salvaged`, which the store uses, checks one op at a time,
// keeps those that pass and drops the others with a short label each, so that one bad op in a
// model's reply does not cost the good ones. Pure: safe on any thread.
//
// Every text that can be stored (names, attributes, evidence, summaries) is scanned for
// credentials before its size or shape is judged, so no complaint ever quotes a secret.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory/memory_patch.h"
#include "core/memory/memory_records.h"

namespace kestro {

struct MemoryValidationError {
  enum class Case {
    tooManyOps,               // count, max
    nameTooLong,              // text: the trimmed name
    attributesTooLarge,       // text: the added entity's trimmed name, or the updated entity's id
    attributesNotJSONObject,  // text: as attributesTooLarge
    predicateInvalid,         // text: the predicate as given
    secretDetected,           // text: the field ("entity.name", "entity.attributes", ...)
    observedWithoutEvidence,  // text: the trimmed name or predicate
    confidenceOutOfRange,     // text: the trimmed name or predicate
    duplicateActiveEntity,    // entityKind, text: the trimmed name
    unknownEntityReference,   // text: the id or ref as given
    unknownUpdateTarget,      // text: the id
    emptyName,
    summaryEmptyOrTooLong,
  };

  Case kind = Case::emptyName;
  std::string text;
  MemoryEntityKind entityKind = MemoryEntityKind::Other;
  std::int64_t count = 0;
  std::int64_t max = 0;

  static MemoryValidationError tooManyOps(std::int64_t count, std::int64_t max);
  static MemoryValidationError nameTooLong(std::string name);
  static MemoryValidationError attributesTooLarge(std::string context);
  static MemoryValidationError attributesNotJSONObject(std::string context);
  static MemoryValidationError predicateInvalid(std::string predicate);
  static MemoryValidationError secretDetected(std::string field);
  static MemoryValidationError observedWithoutEvidence(std::string name);
  static MemoryValidationError confidenceOutOfRange(std::string name);
  static MemoryValidationError duplicateActiveEntity(MemoryEntityKind kind, std::string name);
  static MemoryValidationError unknownEntityReference(std::string reference);
  static MemoryValidationError unknownUpdateTarget(std::string id);
  static MemoryValidationError emptyName();
  static MemoryValidationError summaryEmptyOrTooLong();

  // The case name: what drop labels carry.
  std::string_view shortLabel() const;
  // The case name and its payload: `tooManyOps(count: 21, max: 20)`,
  // `secretDetected(field: "entity.attributes")`, `duplicateActiveEntity(kind: person, name: "Ann")`,
  // `emptyName`.
  std::string description() const;

  bool operator==(const MemoryValidationError&) const = default;
};

namespace MemoryPatchValidator {

using ValidationError = MemoryValidationError;

struct Limits {
  std::int64_t maxOps = 20;
  std::int64_t maxNameLength = 200;       // characters, after trimming
  std::int64_t maxAttributesBytes = 2048;  // UTF-8 bytes of an attributes (or update evidence) text
  std::int64_t maxSummaryLength = 500;    // characters, after trimming
  std::int64_t maxPredicateLength = 64;   // characters, after trimming
  std::int64_t minObservedEvidenceBytes = 10;

  bool operator==(const Limits&) const = default;
};

// What every writer of memory passes: 20, 200, 2048, 500, 64, 10.
inline constexpr Limits kStandardLimits{};

struct Salvage {
  MemoryPatch patch;                 // the ops that passed, in patch order
  std::vector<std::string> dropped;  // "<op label>: <short label>" per dropped op, then the truncation label
  std::optional<ValidationError> firstError;

  // `dropped` joined with "; ".
  std::string summary() const;
};

// The whole patch, or the first problem. Of the active entities only id, kind and name are read.
std::optional<ValidationError> validate(const MemoryPatch& patch, const std::vector<MemoryEntity>& existingActiveEntities,
                                        const Limits& limits);

// The ops that pass, one at a time against what the ops before them left. Never fails.
Salvage salvaged(const MemoryPatch& patch, const std::vector<MemoryEntity>& existingActiveEntities,
                 const Limits& limits);

// "add_entity(person:Ann)", "update_entity(<first 12 of the id>)", "supersede_entity(…)",
// "add_relation(works_with)", "add_episode".
std::string opLabel(const MemoryPatch::Op& op);

// True when the text holds something shaped like a credential.
bool containsSecret(std::string_view text);

// The kind's raw name, "|", the name lower-cased then trimmed: equal keys are the same fact.
std::string entityKey(MemoryEntityKind kind, std::string_view name);

}  // namespace MemoryPatchValidator
}  // namespace kestro
