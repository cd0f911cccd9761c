#include "core/memory/memory_patch.h"

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/memory/printed_form.h"
#include "core/text/text.h"

namespace kestro {

std::string MemoryPatchDecodeError::description() const {
  switch (kind) {
    case Case::unknownOp: return "unknownOp(" + memory_printing::quoted(text) + ")";
    case Case::malformedOp: return "malformedOp(" + memory_printing::quoted(text) + ")";
    case Case::notAnObject: return "notAnObject";
    case Case::missingOps: return "missingOps";
  }
  return "notAnObject";
}

namespace {

using Json = nlohmann::json;

// Thrown inside the reader only, to end the read at the first malformed op.
struct Malformed {
  MemoryPatchDecodeError error;
};

const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::string requiredString(const Json& object, const char* key, const char* op) {
  std::optional<std::string> value = stringMember(object, key);
  if (!value) throw Malformed{MemoryPatchDecodeError::malformedOp(op)};
  return std::move(*value);
}

const Json& payload(const Json& op, const char* key, const char* name) {
  const Json* value = member(op, key);
  if (!value || !value->is_object()) throw Malformed{MemoryPatchDecodeError::malformedOp(name)};
  return *value;
}

// A nested object as compact text with sorted keys and "/" escaped; absent when it is not an
// object or cannot be written as UTF-8.
std::optional<std::string> objectText(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value || !value->is_object()) return std::nullopt;
  std::string text = json::canonicalEscapingSlash(*value);
  if (text.empty() || !text::isValidUtf8(text)) return std::nullopt;
  return text;
}

MemoryProvenance provenanceOf(const Json& object) {
  return stringMember(object, "provenance") == std::optional<std::string>("observed") ? MemoryProvenance::Observed
                                                                                        : MemoryProvenance::Stated;
}

double confidenceOf(const Json& object, MemoryProvenance provenance) {
  const Json* value = member(object, "confidence");
  if (value && value->is_number()) return value->get<double>();
  return provenance == MemoryProvenance::Observed ? 0.5 : 1.0;
}

PatchEntity addEntity(const Json& op) {
  const char* name = "add_entity";
  const Json& entity = payload(op, "entity", name);
  PatchEntity e;
  const std::optional<MemoryEntityKind> kind = memoryEntityKindFromJson(member(entity, "kind") ? *member(entity, "kind") : Json());
  if (!kind) throw Malformed{MemoryPatchDecodeError::malformedOp(name)};
  e.kind = *kind;
  e.name = requiredString(entity, "name", name);
  e.ref = stringMember(entity, "ref");
  e.attributesJSON = objectText(entity, "attributes").value_or("{}");
  e.provenance = provenanceOf(entity);
  e.confidence = confidenceOf(entity, e.provenance);
  e.evidenceJSON = objectText(entity, "evidence");
  return e;
}

PatchEntityUpdate updateEntity(const Json& op) {
  const char* name = "update_entity";
  const Json& entity = payload(op, "entity", name);
  PatchEntityUpdate u;
  u.id = requiredString(entity, "id", name);
  u.name = stringMember(entity, "name");
  u.attributesJSON = objectText(entity, "attributes");
  u.evidenceJSON = objectText(entity, "evidence");
  return u;
}

PatchRelation addRelation(const Json& op) {
  const char* name = "add_relation";
  const Json& relation = payload(op, "relation", name);
  PatchRelation r;
  r.subject = requiredString(relation, "subject", name);
  r.predicate = requiredString(relation, "predicate", name);
  r.object = requiredString(relation, "object", name);
  r.provenance = provenanceOf(relation);
  r.confidence = confidenceOf(relation, r.provenance);
  r.evidenceJSON = objectText(relation, "evidence");
  return r;
}

PatchEpisode addEpisode(const Json& op) {
  const char* name = "add_episode";
  const Json& episode = payload(op, "episode", name);
  PatchEpisode e;
  e.summary = requiredString(episode, "summary", name);
  if (const Json* refs = member(episode, "entity_refs"); refs && refs->is_array()) {
    std::vector<std::string> all;
    for (const Json& ref : *refs) {
      if (!ref.is_string()) {
        all.clear();
        break;
      }
      all.push_back(ref.get<std::string>());
    }
    e.entityRefs = std::move(all);
  }
  return e;
}

}  // namespace

std::variant<MemoryPatch, MemoryPatchDecodeError> MemoryPatch::decode(std::string_view bytes) {
  std::optional<Json> document = json::parse(bytes);
  if (!document || !document->is_object()) return MemoryPatchDecodeError::notAnObject();
  const Json* ops = member(*document, "ops");
  if (!ops || !ops->is_array()) return MemoryPatchDecodeError::missingOps();
  for (const Json& op : *ops)
    if (!op.is_object()) return MemoryPatchDecodeError::missingOps();

  MemoryPatch patch;
  try {
    for (const Json& op : *ops) {
      std::optional<std::string> name = stringMember(op, "op");
      if (!name) return MemoryPatchDecodeError::malformedOp("missing op field");
      if (*name == "add_entity") {
        patch.ops.emplace_back(addEntity(op));
      } else if (*name == "update_entity") {
        patch.ops.emplace_back(updateEntity(op));
      } else if (*name == "supersede_entity") {
        patch.ops.emplace_back(PatchSupersede{requiredString(op, "id", "supersede_entity")});
      } else if (*name == "add_relation") {
        patch.ops.emplace_back(addRelation(op));
      } else if (*name == "add_episode") {
        patch.ops.emplace_back(addEpisode(op));
      } else if (*name == "delete_entity" || *name == "delete_relation") {
        continue;
      } else {
        return MemoryPatchDecodeError::unknownOp(std::move(*name));
      }
    }
  } catch (const Malformed& malformed) {
    return malformed.error;
  }
  return patch;
}

std::map<std::string, std::string> MemoryPatch::summaryCounts() const {
  std::size_t counts[5] = {0, 0, 0, 0, 0};
  for (const Op& op : ops) ++counts[op.index()];
  return {{"entities_added", std::to_string(counts[0])},
          {"entities_updated", std::to_string(counts[1])},
          {"entities_superseded", std::to_string(counts[2])},
          {"relations_added", std::to_string(counts[3])},
          {"episodes_added", std::to_string(counts[4])}};
}

}  // namespace kestro
