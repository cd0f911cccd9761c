#pragma once
// A memory patch: the only way the long-term memory is written. An ordered list of operations
// (add, update or retire a fact, link two facts, summarise a session) that the extraction model
// sends as JSON and the remember tool builds in code. The reader here checks only the shape;
// the validator judges the content and the store writes what survives.
//
//   {"ops":[{"op":"add_entity","entity":{"ref":"e1","kind":"person","name":"Ann"}},
//           {"op":"add_episode","episode":{"summary":"Planned the trip.","entity_refs":["e1"]}}]}

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/memory/memory_records.h"

namespace kestro {

// A new fact. `ref` names it for later ops of the same patch.
struct PatchEntity {
  std::optional<std::string> ref;
  MemoryEntityKind kind = MemoryEntityKind::Other;
  std::string name;
  std::string attributesJSON = "{}";
  MemoryProvenance provenance = MemoryProvenance::Stated;
  double confidence = 1.0;
  std::optional<std::string> evidenceJSON;

  bool operator==(const PatchEntity&) const = default;
};

// A change to a stored fact; an absent field leaves that part as it is.
struct PatchEntityUpdate {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> attributesJSON;  // merged into the stored attributes
  std::optional<std::string> evidenceJSON;

  bool operator==(const PatchEntityUpdate&) const = default;
};

// Retires the stored fact with this id.
struct PatchSupersede {
  std::string id;

  bool operator==(const PatchSupersede&) const = default;
};

// A link between two facts; subject and object are stored ids or refs of this patch.
struct PatchRelation {
  std::string subject;
  std::string predicate;
  std::string object;
  MemoryProvenance provenance = MemoryProvenance::Stated;
  double confidence = 1.0;
  std::optional<std::string> evidenceJSON;

  bool operator==(const PatchRelation&) const = default;
};

// The summary of one session and the facts (ids or refs) it was about.
struct PatchEpisode {
  std::string summary;
  std::vector<std::string> entityRefs;

  bool operator==(const PatchEpisode&) const = default;
};

// What the reader refuses.
struct MemoryPatchDecodeError {
  enum class Case { unknownOp, malformedOp, notAnObject, missingOps };

  Case kind = Case::notAnObject;
  std::string text;  // unknownOp: the op as given; malformedOp: the op's name or "missing op field"

  static MemoryPatchDecodeError unknownOp(std::string op) { return {Case::unknownOp, std::move(op)}; }
  static MemoryPatchDecodeError malformedOp(std::string op) { return {Case::malformedOp, std::move(op)}; }
  static MemoryPatchDecodeError notAnObject() { return {Case::notAnObject, {}}; }
  static MemoryPatchDecodeError missingOps() { return {Case::missingOps, {}}; }

  // `malformedOp("add_entity")`, `unknownOp("Add_Entity")`, `notAnObject`, `missingOps`.
  std::string description() const;

  bool operator==(const MemoryPatchDecodeError&) const = default;
};

struct MemoryPatch {
  // In the order of the cases: addEntity, updateEntity, supersedeEntity, addRelation, addEpisode.
  using Op = std::variant<PatchEntity, PatchEntityUpdate, PatchSupersede, PatchRelation, PatchEpisode>;
  using DecodeError = MemoryPatchDecodeError;

  std::vector<Op> ops;

  // Reads the JSON form. A nested "attributes" or "evidence" object becomes compact text with
  // sorted keys and "/" escaped. "delete_entity" and "delete_relation" are read and dropped. The
  // first problem ends the read: no partial patch.
  static std::variant<MemoryPatch, DecodeError> decode(std::string_view bytes);

  // "entities_added", "entities_updated", "entities_superseded", "relations_added" and
  // "episodes_added": the number of ops of each case, in decimal.
  std::map<std::string, std::string> summaryCounts() const;

  bool operator==(const MemoryPatch&) const = default;
};

}  // namespace kestro
