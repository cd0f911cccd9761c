#pragma once
// Observed patterns: facts the extraction noticed in the user's own words (habits, implicit
// preferences, a writing style) rather than facts the user stated. Such an entity carries
// evidence (short verbatim quotes and the number of sessions it was seen in) and a confidence
// that climbs as it recurs, until it graduates to a stated fact. These are the pure rules; the
// store operations that act on observed entities are MemoryStore's.
//
// Texts compare after canonical composition: a precomposed and a decomposed accent are the same
// example and give the same key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory/memory_records.h"

namespace kestro::MemoryObservation {

// At or above: materialised (shown in prompts); below: forming. Also the confidence of a new
// sighting and of a rescued pattern.
inline constexpr double materializeConfidence = 0.7;
// A sighting that yields this or more turns the pattern into a stated fact.
inline constexpr double graduateConfidence = 0.9;
// This many usable quotes in a first sighting give graduateConfidence at once.
inline constexpr int singleSessionTurnThreshold = 5;
inline constexpr std::size_t maxExamples = 8;
inline constexpr std::size_t maxExampleLength = 160;  // characters
// A forming pattern not updated for this long decays.
inline constexpr int formingTTLDays = 30;
inline constexpr std::int64_t formingTTLSeconds = 2'592'000;
inline constexpr double formingDecayStep = 0.1;
// A decayed confidence at or below this deletes the entity.
inline constexpr double formingDeleteFloor = 0.1;
// The attributes member that marks a pattern the user rejected.
inline constexpr std::string_view suppressedAttributeKey = "suppressed";

// The evidence text kept in `evidenceJSON`: {"examples":[...],"sessions":N}, compact, keys sorted.
struct Evidence {
  std::int64_t sessions = 0;          // never negative after parsing
  std::vector<std::string> examples;  // oldest first; at most 8, each at most 160 characters, none blank

  // Never fails: no text, text that is not a JSON object, or members of the wrong type read as
  // empty. Sessions must be a whole number (2.0 counts); negatives read as 0. Examples that are
  // not strings are skipped; each is cut to 160 characters and dropped when blank; the first 8
  // stay.
  static Evidence parse(std::optional<std::string_view> json);
  std::string encoded() const;

  bool operator==(const Evidence&) const = default;
};

// The encoded form of the empty evidence.
inline constexpr std::string_view emptyEvidenceJSON = R"({"examples":[],"sessions":0})";

// Observed, active and below materializeConfidence.
bool isForming(const MemoryEntity& entity);
// Observed, active and at or above materializeConfidence.
bool isMaterialized(const MemoryEntity& entity);
// The attributes are a JSON object whose "suppressed" member is true (provenance and validity
// are not looked at).
bool isSuppressed(const MemoryEntity& entity);

// The kind's raw value, "|", and the name lower-cased, trimmed and canonically composed:
// "habit|replies_tersely". Two entities with equal keys are the same fact.
std::string suppressionKey(MemoryEntityKind kind, std::string_view name);

// The confidence ladder: sessions ≤1 → 0.7, 2 → 0.8, ≥3 → 0.9; five or more usable quotes in
// one sighting → 0.9.
double confidence(std::int64_t sessions, std::int64_t turns);

struct Rated {
  std::string evidenceJSON;
  double confidence = materializeConfidence;
  bool operator==(const Rated&) const = default;
};

// A first sighting: the model's examples with one session, rated by the ladder.
Rated normalizedNew(std::optional<std::string_view> modelJSON);
// A re-sighting: one more session (an existing 0 counts as 1), new examples appended unless
// already there, the newest 8 kept, rated by the session count alone.
Rated merged(std::optional<std::string_view> existingJSON, std::optional<std::string_view> newModelJSON);

}  // namespace kestro::MemoryObservation
