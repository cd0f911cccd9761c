#include "core/memory/memory_patch_validator.h"

#include <nlohmann/json.hpp>

#include <set>

#include "core/json/json.h"
#include "core/memory/memory_observation.h"
#include "core/memory/printed_form.h"
#include "core/memory/secret_redactor.h"
#include "core/text/regex.h"
#include "core/text/text.h"

namespace kestro {

// ---- Errors -----------------------------------------------------------------------------------

namespace {
using Case = MemoryValidationError::Case;
MemoryValidationError withText(Case kind, std::string text) { return {kind, std::move(text), {}, 0, 0}; }
}  // namespace

MemoryValidationError MemoryValidationError::tooManyOps(std::int64_t count, std::int64_t max) {
  return {Case::tooManyOps, {}, {}, count, max};
}
MemoryValidationError MemoryValidationError::nameTooLong(std::string name) { return withText(Case::nameTooLong, std::move(name)); }
MemoryValidationError MemoryValidationError::attributesTooLarge(std::string context) {
  return withText(Case::attributesTooLarge, std::move(context));
}
MemoryValidationError MemoryValidationError::attributesNotJSONObject(std::string context) {
  return withText(Case::attributesNotJSONObject, std::move(context));
}
MemoryValidationError MemoryValidationError::predicateInvalid(std::string predicate) {
  return withText(Case::predicateInvalid, std::move(predicate));
}
MemoryValidationError MemoryValidationError::secretDetected(std::string field) {
  return withText(Case::secretDetected, std::move(field));
}
MemoryValidationError MemoryValidationError::observedWithoutEvidence(std::string name) {
  return withText(Case::observedWithoutEvidence, std::move(name));
}
MemoryValidationError MemoryValidationError::confidenceOutOfRange(std::string name) {
  return withText(Case::confidenceOutOfRange, std::move(name));
}
MemoryValidationError MemoryValidationError::duplicateActiveEntity(MemoryEntityKind kind, std::string name) {
  return {Case::duplicateActiveEntity, std::move(name), kind, 0, 0};
}
MemoryValidationError MemoryValidationError::unknownEntityReference(std::string reference) {
  return withText(Case::unknownEntityReference, std::move(reference));
}
MemoryValidationError MemoryValidationError::unknownUpdateTarget(std::string id) {
  return withText(Case::unknownUpdateTarget, std::move(id));
}
MemoryValidationError MemoryValidationError::emptyName() { return withText(Case::emptyName, {}); }
MemoryValidationError MemoryValidationError::summaryEmptyOrTooLong() { return withText(Case::summaryEmptyOrTooLong, {}); }

std::string_view MemoryValidationError::shortLabel() const {
  switch (kind) {
    case Case::tooManyOps: return "tooManyOps";
    case Case::nameTooLong: return "nameTooLong";
    case Case::attributesTooLarge: return "attributesTooLarge";
    case Case::attributesNotJSONObject: return "attributesNotJSONObject";
    case Case::predicateInvalid: return "predicateInvalid";
    case Case::secretDetected: return "secretDetected";
    case Case::observedWithoutEvidence: return "observedWithoutEvidence";
    case Case::confidenceOutOfRange: return "confidenceOutOfRange";
    case Case::duplicateActiveEntity: return "duplicateActiveEntity";
    case Case::unknownEntityReference: return "unknownEntityReference";
    case Case::unknownUpdateTarget: return "unknownUpdateTarget";
    case Case::emptyName: return "emptyName";
    case Case::summaryEmptyOrTooLong: return "summaryEmptyOrTooLong";
  }
  return "emptyName";
}

std::string MemoryValidationError::description() const {
  const std::string name(shortLabel());
  const auto quoted = [](std::string_view t) { return memory_printing::quoted(t); };
  switch (kind) {
    case Case::tooManyOps:
      return name + "(count: " + std::to_string(count) + ", max: " + std::to_string(max) + ")";
    case Case::secretDetected: return name + "(field: " + quoted(text) + ")";
    case Case::observedWithoutEvidence:
    case Case::confidenceOutOfRange: return name + "(name: " + quoted(text) + ")";
    case Case::duplicateActiveEntity:
      return name + "(kind: " + std::string(rawValue(entityKind)) + ", name: " + quoted(text) + ")";
    case Case::emptyName:
    case Case::summaryEmptyOrTooLong: return name;
    default: return name + "(" + quoted(text) + ")";
  }
}

namespace MemoryPatchValidator {

// ---- Helpers ----------------------------------------------------------------------------------

namespace {

std::int64_t characters(std::string_view text) { return static_cast<std::int64_t>(text::characterCount(text)); }
std::int64_t bytes(std::string_view text) { return static_cast<std::int64_t>(text.size()); }

std::optional<MemoryValidationError> checkAttributes(std::string_view json, const Limits& limits,
                                                     const std::string& context) {
  if (bytes(json) > limits.maxAttributesBytes) return MemoryValidationError::attributesTooLarge(context);
  if (!json::parseObject(json)) return MemoryValidationError::attributesNotJSONObject(context);
  return std::nullopt;
}

// The confidence and evidence rules shared by entities and relations.
std::optional<MemoryValidationError> checkProvenance(MemoryProvenance provenance, double confidence,
                                                     const std::optional<std::string>& evidence, const Limits& limits,
                                                     const std::string& name) {
  if (provenance == MemoryProvenance::Stated) {
    if (confidence != 1.0) return MemoryValidationError::confidenceOutOfRange(name);
    return std::nullopt;
  }
  if (!(confidence > 0.0 && confidence < 1.0)) return MemoryValidationError::confidenceOutOfRange(name);
  if (!evidence || bytes(*evidence) < limits.minObservedEvidenceBytes)
    return MemoryValidationError::observedWithoutEvidence(name);
  return std::nullopt;
}

bool isSnakeCase(std::string_view predicate) {
  static const text::Regex* pattern = new text::Regex("^[a-z][a-z0-9_]*$");
  return pattern->fullMatch(predicate);
}

struct State {
  std::set<std::string> activeIDs;
  std::set<std::string> activeKeys;
  std::set<std::string> refs;
};

bool resolvable(const State& state, const std::string& reference) {
  return state.activeIDs.count(reference) > 0 || state.refs.count(reference) > 0;
}

struct OpChecker {
  State& state;
  const Limits& limits;

  std::optional<MemoryValidationError> operator()(const PatchEntity& op) const {
    const std::string name = text::trimmed(op.name);
    if (name.empty()) return MemoryValidationError::emptyName();
    if (containsSecret(name)) return MemoryValidationError::secretDetected("entity.name");
    if (containsSecret(op.attributesJSON)) return MemoryValidationError::secretDetected("entity.attributes");
    if (op.evidenceJSON && containsSecret(*op.evidenceJSON)) return MemoryValidationError::secretDetected("entity.evidence");
    if (characters(name) > limits.maxNameLength) return MemoryValidationError::nameTooLong(name);
    if (auto error = checkAttributes(op.attributesJSON, limits, name)) return error;
    if (auto error = checkProvenance(op.provenance, op.confidence, op.evidenceJSON, limits, name)) return error;
    std::string key = entityKey(op.kind, name);
    if (state.activeKeys.count(key)) return MemoryValidationError::duplicateActiveEntity(op.kind, name);
    state.activeKeys.insert(std::move(key));
    if (op.ref) state.refs.insert(*op.ref);
    return std::nullopt;
  }

  std::optional<MemoryValidationError> operator()(const PatchEntityUpdate& op) const {
    if (!state.activeIDs.count(op.id)) return MemoryValidationError::unknownUpdateTarget(op.id);
    std::optional<std::string> name;
    if (op.name) {
      name = text::trimmed(*op.name);
      if (name->empty()) return MemoryValidationError::emptyName();
      if (containsSecret(*name)) return MemoryValidationError::secretDetected("entity.name");
    }
    if (op.attributesJSON && containsSecret(*op.attributesJSON))
      return MemoryValidationError::secretDetected("entity.attributes");
    if (op.evidenceJSON && containsSecret(*op.evidenceJSON)) return MemoryValidationError::secretDetected("entity.evidence");
    if (name && characters(*name) > limits.maxNameLength) return MemoryValidationError::nameTooLong(*name);
    if (op.attributesJSON)
      if (auto error = checkAttributes(*op.attributesJSON, limits, op.id)) return error;
    if (op.evidenceJSON)
      if (auto error = checkAttributes(*op.evidenceJSON, limits, op.id)) return error;
    return std::nullopt;
  }

  std::optional<MemoryValidationError> operator()(const PatchSupersede& op) const {
    if (!state.activeIDs.count(op.id)) return MemoryValidationError::unknownEntityReference(op.id);
    return std::nullopt;
  }

  std::optional<MemoryValidationError> operator()(const PatchRelation& op) const {
    if (op.evidenceJSON && containsSecret(*op.evidenceJSON))
      return MemoryValidationError::secretDetected("relation.evidence");
    const std::string predicate = text::trimmed(op.predicate);
    if (predicate.empty() || characters(predicate) > limits.maxPredicateLength || !isSnakeCase(predicate))
      return MemoryValidationError::predicateInvalid(op.predicate);
    if (!resolvable(state, op.subject)) return MemoryValidationError::unknownEntityReference(op.subject);
    if (!resolvable(state, op.object)) return MemoryValidationError::unknownEntityReference(op.object);
    return checkProvenance(op.provenance, op.confidence, op.evidenceJSON, limits, predicate);
  }

  std::optional<MemoryValidationError> operator()(const PatchEpisode& op) const {
    const std::string summary = text::trimmed(op.summary);
    if (summary.empty() || characters(summary) > limits.maxSummaryLength)
      return MemoryValidationError::summaryEmptyOrTooLong();
    if (containsSecret(summary)) return MemoryValidationError::secretDetected("episode.summary");
    for (const std::string& entry : op.entityRefs)
      if (!resolvable(state, entry)) return MemoryValidationError::unknownEntityReference(entry);
    return std::nullopt;
  }
};

}  // namespace

// The redactor's patterns: whatever it would mask in a transcript must not be stored either.
bool containsSecret(std::string_view text) { return SecretRedactor::redact(text) != text; }

std::string entityKey(MemoryEntityKind kind, std::string_view name) {
  return MemoryObservation::suppressionKey(kind, name);
}

std::string opLabel(const MemoryPatch::Op& op) {
  struct Labeler {
    std::string operator()(const PatchEntity& e) const {
      return "add_entity(" + std::string(rawValue(e.kind)) + ":" + text::prefix(e.name, 40) + ")";
    }
    std::string operator()(const PatchEntityUpdate& u) const { return "update_entity(" + text::prefix(u.id, 12) + ")"; }
    std::string operator()(const PatchSupersede& s) const { return "supersede_entity(" + text::prefix(s.id, 12) + ")"; }
    std::string operator()(const PatchRelation& r) const { return "add_relation(" + r.predicate + ")"; }
    std::string operator()(const PatchEpisode&) const { return "add_episode"; }
  };
  return std::visit(Labeler{}, op);
}

std::string Salvage::summary() const { return text::join(dropped, "; "); }

std::optional<ValidationError> validate(const MemoryPatch& patch, const std::vector<MemoryEntity>& existingActiveEntities,
                                        const Limits& limits) {
  const auto count = static_cast<std::int64_t>(patch.ops.size());
  if (count > limits.maxOps) return MemoryValidationError::tooManyOps(count, limits.maxOps);

  State state;
  for (const MemoryEntity& e : existingActiveEntities) {
    state.activeIDs.insert(e.id);
    state.activeKeys.insert(entityKey(e.kind, e.name));
  }
  // A patch may retire a fact and add its replacement under the same kind and name.
  for (const MemoryPatch::Op& op : patch.ops) {
    const auto* supersede = std::get_if<PatchSupersede>(&op);
    if (!supersede) continue;
    for (const MemoryEntity& e : existingActiveEntities)
      if (e.id == supersede->id) state.activeKeys.erase(entityKey(e.kind, e.name));
  }
  const OpChecker check{state, limits};
  for (const MemoryPatch::Op& op : patch.ops)
    if (auto error = std::visit(check, op)) return error;
  return std::nullopt;
}

Salvage salvaged(const MemoryPatch& patch, const std::vector<MemoryEntity>& existingActiveEntities,
                 const Limits& limits) {
  std::set<std::string> superseded;
  for (const MemoryPatch::Op& op : patch.ops)
    if (const auto* s = std::get_if<PatchSupersede>(&op)) superseded.insert(s->id);

  // What the ops so far have left: the ids that can be pointed at (active facts and the refs
  // of kept adds), and the keys an add must not repeat. The facts this patch retires anywhere,
  // even beyond the ops it keeps, never count as duplicates.
  State state;
  for (const MemoryEntity& e : existingActiveEntities) {
    state.activeIDs.insert(e.id);
    if (!superseded.count(e.id)) state.activeKeys.insert(entityKey(e.kind, e.name));
  }

  Salvage salvage;
  const OpChecker check{state, limits};
  const std::size_t taken =
      limits.maxOps < 0 ? 0 : std::min(patch.ops.size(), static_cast<std::size_t>(limits.maxOps));
  for (std::size_t i = 0; i < taken; ++i) {
    MemoryPatch::Op prepared = patch.ops[i];
    if (auto* episode = std::get_if<PatchEpisode>(&prepared)) {
      // Entries naming nothing current are left out rather than costing the summary; that
      // includes a fact this patch has just retired.
      std::erase_if(episode->entityRefs, [&](const std::string& entry) { return !resolvable(state, entry); });
    }
    if (std::optional<ValidationError> error = std::visit(check, prepared)) {
      salvage.dropped.push_back(opLabel(prepared) + ": " + std::string(error->shortLabel()));
      if (!salvage.firstError) salvage.firstError = std::move(*error);
      continue;
    }
    if (const auto* supersede = std::get_if<PatchSupersede>(&prepared)) state.activeIDs.erase(supersede->id);
    salvage.patch.ops.push_back(std::move(prepared));
  }
  if (patch.ops.size() > taken)
    salvage.dropped.push_back("truncated_to_max_ops(" + std::to_string(limits.maxOps) + ")");
  return salvage;
}

}  // namespace MemoryPatchValidator
}  // namespace kestro
