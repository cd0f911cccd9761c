#pragma once
// The whole memory as one JSON document the user saves from the Memory settings: every entity,
// relation, episode and alias, retired rows and forming or suppressed patterns included, with the
// stored texts unchanged. Nothing reads an export back.

#include <chrono>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/memory/memory_records.h"
#include "core/memory/memory_store.h"

namespace kestro {

namespace MemoryExport {

struct Snapshot {
  std::vector<MemoryEntity> entities;
  std::vector<MemoryRelation> relations;
  std::vector<MemoryEpisode> episodes;
  std::vector<MemoryAlias> aliases;
};

// The four reads in one read transaction, so a relation is never exported without the entities
// it names; the first failure is answered and no partial snapshot is.
MemoryStore::Result<Snapshot> snapshot(MemoryStore& store);

// The pretty-printed document (sorted keys, "/" unescaped, whole-second UTC dates, absent
// optionals left out); an error text when a confidence is not a finite number.
std::variant<std::string, std::string> render(const Snapshot& snapshot, std::chrono::system_clock::time_point exportedAt);
inline bool rendered(const std::variant<std::string, std::string>& r) { return r.index() == 0; }

// "Kestro Memory yyyy-MM-dd.json", the local date in the zone (empty: the system's).
std::string suggestedFilename(std::chrono::system_clock::time_point exportedAt, std::string_view zoneId = {});

}  // namespace MemoryExport

}  // namespace kestro
