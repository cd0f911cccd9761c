// Writing a memory patch: normalising it against what is known, salvaging what the validator
// accepts and writing the survivors in one immediate transaction.

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/memory/memory_observation.h"
#include "core/memory/memory_store.h"
#include "core/text/text.h"

namespace kestro {

// std::get is reached only once validation() has returned null, so the variant must then hold a
// MemoryStoreError; any other content would throw std::bad_variant_access.
std::string MemoryApplyError::description() const {
  if (const auto* v = validation()) return v->description();
  return std::get<MemoryStoreError>(error).description();
}

namespace {

using MemoryPatchValidator::entityKey;

// Floors towards the past, so a time never moves forward when its finer digits are cut: 1.9996 s
// becomes 1.999 s.
MemoryTime toMillis(MemoryStore::TimePoint time) { return std::chrono::floor<std::chrono::milliseconds>(time); }

}  // namespace

// Works in two passes. The first turns adds of known facts into updates of the stored row and
// drops suppressed observations; the second rewrites relations and episodes. They can't be one
// pass, since a relation may stand before the add whose ref it names. The order of the surviving
// ops is kept.
MemoryPatch MemoryStore::normalized(const MemoryPatch& patch, const std::vector<MemoryEntity>& existingActiveEntities,
                                    const std::set<std::string>& suppressedKeys) {
  const bool hasAdd = std::any_of(patch.ops.begin(), patch.ops.end(),
                                  [](const MemoryPatch::Op& op) { return std::holds_alternative<PatchEntity>(op); });
  if (!hasAdd) return patch;

  // Ids retired by this same patch are collected first, wherever the supersede stands. They stay
  // out of byKey, so a supersede of P1 plus an add with P1's key remains a real add instead of
  // updating a row that is about to be retired.
  std::set<std::string> superseded;
  for (const MemoryPatch::Op& op : patch.ops)
    if (const auto* s = std::get_if<PatchSupersede>(&op)) superseded.insert(s->id);

  // Oldest first, so that of several active facts with one key the newest wins.
  std::map<std::string, const MemoryEntity*> byKey;
  for (const MemoryEntity& e : existingActiveEntities)
    if (!superseded.count(e.id)) byKey[entityKey(e.kind, e.name)] = &e;

  std::vector<MemoryPatch::Op> first;
  std::map<std::string, std::string> refToID;
  std::set<std::string> droppedRefs;
  for (const MemoryPatch::Op& op : patch.ops) {
    const auto* add = std::get_if<PatchEntity>(&op);
    if (!add) {
      first.push_back(op);
      continue;
    }
    const std::string key = entityKey(add->kind, add->name);
    // Suppression binds observed adds only; a stated add with the same key goes on. The ref of a
    // dropped add is remembered so that the second pass can remove mentions of it.
    if (add->provenance == MemoryProvenance::Observed && suppressedKeys.count(key)) {
      if (add->ref) droppedRefs.insert(*add->ref);
      continue;
    }
    auto match = byKey.find(key);
    if (match == byKey.end()) {
      first.push_back(op);
      continue;
    }
    PatchEntityUpdate update;
    update.id = match->second->id;
    // What a matched add may change depends on its provenance: an observed one brings only
    // evidence, a stated one only attributes. With "{}" the update carries no field at all, yet it
    // is still emitted, so the op is counted and the row's updatedAt moves.
    if (add->provenance == MemoryProvenance::Observed) {
      update.evidenceJSON = add->evidenceJSON;
    } else if (add->attributesJSON != "{}") {
      update.attributesJSON = add->attributesJSON;
    }
    if (add->ref) refToID[*add->ref] = update.id;
    first.emplace_back(std::move(update));
  }

  // A reference without a mapping is passed through unchanged: it is a stored id or the ref of an
  // add that is still new, which apply resolves later.
  auto mapped = [&](const std::string& reference) {
    auto it = refToID.find(reference);
    return it == refToID.end() ? reference : it->second;
  };
  MemoryPatch out;
  for (MemoryPatch::Op& op : first) {
    if (auto* relation = std::get_if<PatchRelation>(&op)) {
      // A relation needs both ends, so losing either removes it, whereas an episode merely loses
      // the entry. Both happen before validation and so leave no trace in the drop reasons.
      if (droppedRefs.count(relation->subject) || droppedRefs.count(relation->object)) continue;
      relation->subject = mapped(relation->subject);
      relation->object = mapped(relation->object);
    } else if (auto* episode = std::get_if<PatchEpisode>(&op)) {
      std::vector<std::string> entries;
      for (const std::string& entry : episode->entityRefs)
        if (!droppedRefs.count(entry)) entries.push_back(mapped(entry));
      episode->entityRefs = std::move(entries);
    }
    out.ops.push_back(std::move(op));
  }
  return out;
}

// The merge is shallow: an incoming key replaces the whole stored value, so {"b":{"x":1}} with
// {"b":{"y":2}} gives {"b":{"y":2}}. A nullopt means only that the merged text is too large.
std::optional<std::string> MemoryStore::mergedAttributesJSON(std::string_view existing, std::string_view incoming,
                                                             std::int64_t maxBytes) {
  std::optional<nlohmann::json> stored = json::parseObject(existing);
  std::optional<nlohmann::json> added = json::parseObject(incoming);
  if (!stored || !added) return std::string(incoming);
  for (auto& [key, value] : added->items()) (*stored)[key] = value;
  std::string text = json::canonicalEscapingSlash(*stored);
  if (text.empty()) return std::string(incoming);
  // The limit is on bytes of the serialised text, escaped slashes included, and a text of exactly
  // maxBytes passes.
  if (static_cast<std::int64_t>(text.size()) > maxBytes) return std::nullopt;
  return text;
}

// Normalises, validates and writes inside one transaction, then answers with counts, a validation
// error or a store error. Any error returned from the lambda undoes the whole patch, while ops
// dropped on the way let the rest commit.
MemoryApplyResult MemoryStore::apply(const MemoryPatch& patch, std::optional<std::string> sourceReceiptID,
                                     std::optional<TimePoint> sessionStartedAt,
                                     const MemoryPatchValidator::Limits& limits, const MemoryIDSource& newID) {
  // One instant is taken for the whole patch, so the rows it inserts and the facts it supersedes
  // share the same time.
  const MemoryTime appliedAt = now();
  const std::optional<MemoryTime> startedAt =
      sessionStartedAt ? std::optional<MemoryTime>(toMillis(*sessionStartedAt)) : std::nullopt;
  std::optional<MemoryValidationError> rejected;
  MemoryApplyResult::Counts counts;

  // The reads happen under the write lock: two writers adding the same fact at once leave one
  // fact, the second seeing the first's and turning its add into an update.
  Status failure = immediateTransaction([&]() -> Status {
    auto active = activeEntities();
    if (!active) return active.error();
    std::set<std::string> suppressed;
    // Finding the keys loads all entities, so it is skipped for a patch without adds, where
    // normalized would not look at them.
    if (std::any_of(patch.ops.begin(), patch.ops.end(),
                    [](const MemoryPatch::Op& op) { return std::holds_alternative<PatchEntity>(op); })) {
      if (auto keys = suppressedObservationKeys()) suppressed = std::move(*keys);
    }
    const MemoryPatch normal = normalized(patch, *active, suppressed);
    MemoryPatchValidator::Salvage salvage = MemoryPatchValidator::salvaged(normal, *active, limits);
    const auto refuse = [&](std::optional<MemoryValidationError> error) -> Status {
      // firstError can be absent when ops were cut by the limit and not judged, as with maxOps 0;
      // the general message stands in then.
      rejected = error ? std::move(*error) : MemoryValidationError::unknownEntityReference("all ops rejected");
      return StoreError::sql("rejected");  // rolls back; `rejected` is the answer
    };
    // A patch that was empty, or that normalising emptied, has nothing in dropped and so commits
    // with zero counts instead of being refused.
    if (salvage.patch.ops.empty() && !salvage.dropped.empty()) return refuse(salvage.firstError);

    // Filled as adds are written, so an op can resolve only the refs of adds that come before it
    // in the loop.
    std::map<std::string, std::string> refs;
    const auto resolved = [&](const std::string& reference) {
      auto it = refs.find(reference);
      return it == refs.end() ? reference : it->second;
    };
    std::vector<std::string> sizeDrops;
    MemoryPatch written;
    for (const MemoryPatch::Op& op : salvage.patch.ops) {
      if (const auto* add = std::get_if<PatchEntity>(&op)) {
        MemoryEntity e;
        e.id = newID();
        if (add->ref) refs[*add->ref] = e.id;
        e.kind = add->kind;
        e.name = text::trimmed(add->name);
        e.attributesJSON = add->attributesJSON;
        e.provenance = add->provenance;
        e.confidence = add->confidence;
        e.evidenceJSON = add->evidenceJSON;
        // The op's own confidence is ignored for observations and worked out from the evidence. A
        // rating at the graduation threshold or above stores the fact as stated with 1.0.
        if (add->provenance == MemoryProvenance::Observed) {
          const MemoryObservation::Rated rated = MemoryObservation::normalizedNew(add->evidenceJSON);
          e.evidenceJSON = rated.evidenceJSON;
          if (rated.confidence >= MemoryObservation::graduateConfidence) {
            e.provenance = MemoryProvenance::Stated;
            e.confidence = 1.0;
          } else {
            e.confidence = rated.confidence;
          }
        }
        e.validFrom = e.createdAt = e.updatedAt = appliedAt;
        e.sourceReceiptID = sourceReceiptID;
        if (auto error = insert(e)) return error;
      } else if (const auto* update = std::get_if<PatchEntityUpdate>(&op)) {
        // The row is read again here and not taken from `active`, so a second update of one entity
        // in the same patch builds on the first.
        auto found = entity(update->id);
        if (!found) return found.error();
        if (!*found) return StoreError::notFound(update->id);
        MemoryEntity e = std::move(**found);
        if (update->attributesJSON) {
          std::optional<std::string> merged =
              mergedAttributesJSON(e.attributesJSON, *update->attributesJSON, limits.maxAttributesBytes);
          if (!merged) {
            // Replacing what is stored with only the new part would lose the rest silently.
            sizeDrops.push_back(MemoryPatchValidator::opLabel(op) + ": attributesTooLarge");
            // An earlier complaint of the validator keeps precedence. The continue skips the whole
            // op, its name and evidence included, and keeps it out of `written`.
            if (!salvage.firstError) salvage.firstError = MemoryValidationError::attributesTooLarge(update->id);
            continue;
          }
          e.attributesJSON = std::move(*merged);
        }
        if (update->name) e.name = text::trimmed(*update->name);
        if (update->evidenceJSON && e.provenance == MemoryProvenance::Observed) {
          const MemoryObservation::Rated rated = MemoryObservation::merged(e.evidenceJSON, update->evidenceJSON);
          e.evidenceJSON = rated.evidenceJSON;
          e.confidence = rated.confidence;
          if (rated.confidence >= MemoryObservation::graduateConfidence) {
            e.provenance = MemoryProvenance::Stated;
            e.confidence = 1.0;
          }
        }
        if (auto error = this->update(e)) return error;
      } else if (const auto* supersede = std::get_if<PatchSupersede>(&op)) {
        if (auto error = supersedeEntity(supersede->id, appliedAt)) return error;
      } else if (const auto* relation = std::get_if<PatchRelation>(&op)) {
        MemoryRelation r;
        r.id = newID();
        r.subjectID = resolved(relation->subject);
        r.predicate = text::trimmed(relation->predicate);
        r.objectID = resolved(relation->object);
        r.provenance = relation->provenance;
        r.confidence = relation->confidence;
        r.evidenceJSON = relation->evidenceJSON;
        r.validFrom = r.createdAt = r.updatedAt = appliedAt;
        r.sourceReceiptID = sourceReceiptID;
        if (auto error = insert(r)) return error;
      } else if (const auto* episode = std::get_if<PatchEpisode>(&op)) {
        nlohmann::json ids = nlohmann::json::array();
        for (const std::string& entry : episode->entityRefs) ids.push_back(resolved(entry));
        MemoryEpisode e;
        e.id = newID();
        e.sessionStartedAt = startedAt;
        e.sessionEndedAt = e.createdAt = appliedAt;
        e.summary = text::trimmed(episode->summary);
        std::string idsText = json::canonical(ids);
        e.entityIDsJSON = idsText.empty() ? "[]" : std::move(idsText);
        e.sourceReceiptIDsJSON =
            sourceReceiptID ? json::canonical(nlohmann::json::array({*sourceReceiptID})) : std::string("[]");
        if (e.sourceReceiptIDsJSON.empty()) e.sourceReceiptIDsJSON = "[]";
        if (auto error = insert(e)) return error;
      }
      written.ops.push_back(op);
    }
    // Each surviving op turned out too large to merge, so the patch is refused like a fully
    // rejected one.
    if (written.ops.empty() && !salvage.patch.ops.empty()) return refuse(salvage.firstError);

    std::vector<std::string> dropped = std::move(salvage.dropped);
    // The size drops go with the validator's, before the note of a cut patch.
    const bool cut = !dropped.empty() && text::startsWith(dropped.back(), "truncated_to_max_ops(");
    dropped.insert(cut ? dropped.end() - 1 : dropped.end(), sizeDrops.begin(), sizeDrops.end());
    counts = written.summaryCounts();
    if (!dropped.empty()) {
      // The note of a cut patch is one entry standing for many ops, so it is taken off and the
      // real excess added: 24 ops with a limit of 20 and no other drops give 1 - 1 + 4 = 4.
      const std::int64_t beyondLimit =
          cut ? static_cast<std::int64_t>(normal.ops.size()) - std::max<std::int64_t>(limits.maxOps, 0) : 0;
      counts["ops_dropped"] = std::to_string(static_cast<std::int64_t>(dropped.size()) - (cut ? 1 : 0) + beyondLimit);
      counts["drop_reasons"] = text::join(dropped, "; ");
    }
    return std::nullopt;
  });
  // Must be tested before `failure`, which is also set after a refusal but holds only the marker
  // that forced the rollback.
  if (rejected) return *rejected;
  if (failure) return *failure;
  return counts;
}

}  // namespace kestro
