#include "core/memory/memory_export.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/text/iso_timestamp.h"
#include "core/text/local_time.h"

namespace kestro::MemoryExport {

namespace {

using Json = nlohmann::json;

std::string date(MemoryTime t) {
  return isoTimestamp(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::floor<std::chrono::seconds>(t)));
}

// Shared by entity and relation rows.
template <typename Row>
bool addCommon(Json& out, const Row& r) {
  if (!std::isfinite(r.confidence)) return false;
  out["provenance"] = std::string(rawValue(r.provenance));
  out["confidence"] = r.confidence;
  if (r.evidenceJSON) out["evidenceJSON"] = *r.evidenceJSON;
  out["validFrom"] = date(r.validFrom);
  if (r.validTo) out["validTo"] = date(*r.validTo);
  if (r.sourceReceiptID) out["sourceReceiptID"] = *r.sourceReceiptID;
  out["createdAt"] = date(r.createdAt);
  out["updatedAt"] = date(r.updatedAt);
  return true;
}

}  // namespace

MemoryStore::Result<Snapshot> snapshot(MemoryStore& store) {
  Snapshot out;
  MemoryStore::Status status = store.readTransaction([&]() -> MemoryStore::Status {
    auto entities = store.allEntities();
    if (!entities) return entities.error();
    auto relations = store.allRelations();
    if (!relations) return relations.error();
    auto episodes = store.allEpisodes();
    if (!episodes) return episodes.error();
    auto aliases = store.allAliases();
    if (!aliases) return aliases.error();
    out = {std::move(*entities), std::move(*relations), std::move(*episodes), std::move(*aliases)};
    return std::nullopt;
  });
  if (status) return *status;
  return out;
}

std::variant<std::string, std::string> render(const Snapshot& s, std::chrono::system_clock::time_point exportedAt) {
  Json entities = Json::array(), relations = Json::array(), episodes = Json::array(), aliases = Json::array();
  for (const MemoryEntity& e : s.entities) {
    Json row{{"id", e.id}, {"kind", std::string(rawValue(e.kind))}, {"name", e.name}, {"attributesJSON", e.attributesJSON}};
    if (!addCommon(row, e))
      return std::variant<std::string, std::string>(std::in_place_index<1>, "The confidence of an entity is not a number.");
    entities.push_back(std::move(row));
  }
  for (const MemoryRelation& r : s.relations) {
    Json row{{"id", r.id}, {"subjectID", r.subjectID}, {"predicate", r.predicate}, {"objectID", r.objectID}};
    if (!addCommon(row, r))
      return std::variant<std::string, std::string>(std::in_place_index<1>, "The confidence of a relation is not a number.");
    relations.push_back(std::move(row));
  }
  for (const MemoryEpisode& e : s.episodes) {
    Json row{{"id", e.id},
             {"sessionEndedAt", date(e.sessionEndedAt)},
             {"summary", e.summary},
             {"entityIDsJSON", e.entityIDsJSON},
             {"sourceReceiptIDsJSON", e.sourceReceiptIDsJSON},
             {"createdAt", date(e.createdAt)}};
    if (e.sessionStartedAt) row["sessionStartedAt"] = date(*e.sessionStartedAt);
    episodes.push_back(std::move(row));
  }
  for (const MemoryAlias& a : s.aliases) aliases.push_back(Json{{"id", a.id}, {"entityID", a.entityID}, {"alias", a.alias}});
  Json envelope{{"format", "kestro-memory"},
                {"version", 1},
                {"exportedAt", isoTimestamp(std::chrono::floor<std::chrono::seconds>(exportedAt))},
                {"entities", std::move(entities)},
                {"relations", std::move(relations)},
                {"episodes", std::move(episodes)},
                {"aliases", std::move(aliases)}};
  // nlohmann's object keeps its keys sorted and never escapes "/".
  return std::variant<std::string, std::string>(std::in_place_index<0>, envelope.dump(2));
}

std::string suggestedFilename(std::chrono::system_clock::time_point exportedAt, std::string_view zoneId) {
  const text::LocalTime local = text::localTime(exportedAt, zoneId);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", local.year, local.month, local.day);
  return std::string("Kestro Memory ") + buffer + ".json";
}

}  // namespace kestro::MemoryExport
