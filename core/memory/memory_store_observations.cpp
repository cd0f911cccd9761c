// The store operations on observed patterns: what the user rejected, confirmation, and the
// launch-time rescue and decay of forming patterns.

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/memory/memory_observation.h"
#include "core/memory/memory_store.h"

namespace kestro {

namespace {

MemoryTime toMillis(MemoryStore::TimePoint time) { return std::chrono::floor<std::chrono::milliseconds>(time); }

// The comparison is strict, so a pattern at materializeConfidence is neither decayed nor promoted.
bool isStaleOrLegacyCandidate(const MemoryEntity& e) {
  return e.provenance == MemoryProvenance::Observed && e.isActive() &&
         e.confidence < MemoryObservation::materializeConfidence;
}

}  // namespace

// Retired rows have to be read too, so this goes through allEntities. normalized looks these keys
// up with entityKey, so suppressionKey must build the same text for the same kind and name, or
// rejected patterns would be learned again.
MemoryStore::Result<std::set<std::string>> MemoryStore::suppressedObservationKeys() {
  auto entities = allEntities();
  if (!entities) return entities.error();
  std::set<std::string> keys;
  for (const MemoryEntity& e : *entities) {
    if (e.provenance == MemoryProvenance::Observed && !e.isActive() && MemoryObservation::isSuppressed(e))
      keys.insert(MemoryObservation::suppressionKey(e.kind, e.name));
  }
  return keys;
}

// The flag and the retirement are one transaction: a row is never left flagged but still active
// (and so still shown in prompts) because the second write failed.
MemoryStore::Status MemoryStore::suppressObservation(std::string_view id, TimePoint at) {
  // Kept outside the lambda because the already retired case must commit the flag and still report
  // notFound; returning that error from the lambda would roll the flag back.
  Status answer;
  Status failure = immediateTransaction([&]() -> Status {
    auto found = entity(id);
    if (!found) return found.error();
    if (!*found) return StoreError::notFound(std::string(id));
    MemoryEntity e = std::move(**found);
    // Attributes that don't parse as an object are replaced by one holding just the flag;
    // otherwise the other keys are kept.
    nlohmann::json attributes = json::parseObject(e.attributesJSON).value_or(nlohmann::json::object());
    attributes[std::string(MemoryObservation::suppressedAttributeKey)] = true;
    if (std::string text = json::canonical(attributes); !text.empty()) e.attributesJSON = std::move(text);
    if (auto error = update(e)) return error;
    if (!e.isActive()) {
      // Already retired: the flag stays written and the caller learns that nothing was retired.
      answer = StoreError::notFound(std::string(id));
      return std::nullopt;
    }
    return supersedeEntity(id, at);
  });
  return failure ? failure : answer;
}

// Ends in the same state as graduation in apply, stated with 1.0, but whatever the evidence says;
// the evidence itself stays on the row.
MemoryStore::Status MemoryStore::confirmObservation(std::string_view id) {
  auto found = entity(id);
  if (!found) return found.error();
  if (!*found) return StoreError::notFound(std::string(id));
  MemoryEntity e = std::move(**found);
  e.provenance = MemoryProvenance::Stated;
  e.confidence = 1.0;
  return update(e);
}

MemoryStore::Result<MemoryStore::DecayCounts> MemoryStore::pruneStaleFormingObservations(TimePoint now) {
  const MemoryTime cutoff = toMillis(now) - std::chrono::seconds(MemoryObservation::formingTTLSeconds);
  auto active = activeEntities();
  if (!active) return active.error();
  DecayCounts counts;
  for (MemoryEntity& e : *active) {
    // A row updated exactly at the cutoff is spared. update() renews updatedAt, so a decayed row
    // must go stale again before it loses another step.
    if (!isStaleOrLegacyCandidate(e) || !(e.updatedAt < cutoff)) continue;
    const double lowered = e.confidence - MemoryObservation::formingDecayStep;
    // Reaching the floor exactly already deletes the row.
    if (lowered <= MemoryObservation::formingDeleteFloor) {
      if (auto error = deleteEntity(e.id)) return *error;
      ++counts.removed;
    } else {
      e.confidence = lowered;
      if (auto error = update(e)) return *error;
      ++counts.decayed;
    }
  }
  return counts;
}

MemoryStore::Result<int> MemoryStore::materializeLegacyFormingObservations(TimePoint seenSince) {
  const MemoryTime since = toMillis(seenSince);
  auto active = activeEntities();
  if (!active) return active.error();
  int promoted = 0;
  for (MemoryEntity& e : *active) {
    // A row updated exactly at `since` counts as seen. Raising it to the threshold takes it out of
    // the candidates, so a second run does not promote it again.
    if (!isStaleOrLegacyCandidate(e) || e.updatedAt < since) continue;
    e.confidence = MemoryObservation::materializeConfidence;
    if (auto error = update(e)) return *error;
    ++promoted;
  }
  return promoted;
}

}  // namespace kestro
