#include "core/memory/memory_export.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/memory/memory_test_support.h"

namespace kestro {
namespace {

using namespace memory_testing;
using Json = nlohmann::json;

std::string keysOf(const Json& object) {
  std::string out;
  for (auto it = object.begin(); it != object.end(); ++it) out += (out.empty() ? "" : ",") + it.key();
  return out;
}

std::string rendered(const MemoryExport::Snapshot& s, system_clock::time_point at = kBase) {
  auto r = MemoryExport::render(s, at);
  EXPECT_TRUE(MemoryExport::rendered(r));
  return std::get<0>(r);
}

TEST(MemoryExport, EmptyDatabaseAndKeyOrders) {
  TempFolder folder;
  ManualTime time;
  MemoryStore store = openTestStore(folder.path() / "memory.sqlite", time);
  auto snap = MemoryExport::snapshot(store);
  ASSERT_TRUE(snap.ok());
  const std::string text = rendered(*snap, kBase + milliseconds(250));
  const Json doc = Json::parse(text);
  EXPECT_EQ(keysOf(doc), "aliases,entities,episodes,exportedAt,format,relations,version");
  EXPECT_EQ(doc["format"], "kestro-memory");
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["exportedAt"], "2026-03-02T10:00:00Z");  // whole seconds
  EXPECT_TRUE(doc["entities"].empty());
  EXPECT_NE(text.find("\n  \"aliases\""), std::string::npos) << "pretty-printed";

  // Full rows: every member, sorted; optionals left out when absent.
  MemoryEntity full = entity("e1", MemoryEntityKind::Person, "Ann", kBase + milliseconds(700),
                             "{\"path\":\"a/b\",\"q\":\"say \\\"hi\\\"\\n\"}");
  full.evidenceJSON = "{\"sessions\":2}";
  full.validTo = kBase + hours(1);
  full.sourceReceiptID = "r1";
  MemoryEntity bare = entity("e2", MemoryEntityKind::Project, "Atlas", kBase + hours(2));
  MemoryRelation rel = relation("r1", "e1", "works_on", "e2", kBase + hours(3));
  MemoryEpisode older = episode("ep1", kBase, "first");
  MemoryEpisode newer = episode("ep2", kBase + hours(5), "second");
  newer.sessionStartedAt = kBase + hours(4);
  for (auto* e : {&bare, &full}) ASSERT_FALSE(store.insert(*e));
  ASSERT_FALSE(store.insert(rel));
  ASSERT_FALSE(store.insert(older));
  ASSERT_FALSE(store.insert(newer));
  ASSERT_FALSE(store.insert(MemoryAlias{"a1", "e1", "Annie"}));

  snap = MemoryExport::snapshot(store);
  ASSERT_TRUE(snap.ok());
  const std::string text2 = rendered(*snap);
  const Json d = Json::parse(text2);
  ASSERT_EQ(d["entities"].size(), 2u);
  EXPECT_EQ(d["entities"][0]["id"], "e1");  // oldest first
  EXPECT_EQ(keysOf(d["entities"][0]),
            "attributesJSON,confidence,createdAt,evidenceJSON,id,kind,name,provenance,sourceReceiptID,updatedAt,"
            "validFrom,validTo");
  EXPECT_EQ(keysOf(d["entities"][1]), "attributesJSON,confidence,createdAt,id,kind,name,provenance,updatedAt,validFrom");
  EXPECT_EQ(d["entities"][0]["validFrom"], "2026-03-02T10:00:00Z");
  EXPECT_EQ(d["entities"][0]["kind"], "person");
  EXPECT_EQ(d["entities"][0]["provenance"], "stated");
  EXPECT_EQ(keysOf(d["relations"][0]),
            "confidence,createdAt,id,objectID,predicate,provenance,subjectID,updatedAt,validFrom");
  EXPECT_EQ(d["episodes"][0]["id"], "ep2");  // newest first
  EXPECT_EQ(keysOf(d["episodes"][0]),
            "createdAt,entityIDsJSON,id,sessionEndedAt,sessionStartedAt,sourceReceiptIDsJSON,summary");
  EXPECT_FALSE(d["episodes"][1].contains("sessionStartedAt"));
  EXPECT_EQ(keysOf(d["aliases"][0]), "alias,entityID,id");
  // The slash stays as it is; the quote and newline are escaped inside the one string.
  EXPECT_NE(text2.find(R"(\"path\":\"a/b\")"), std::string::npos);
  EXPECT_NE(text2.find(R"(say \\\"hi\\\"\\n)"), std::string::npos);
  EXPECT_EQ(d["entities"][0]["attributesJSON"], full.attributesJSON);
}

TEST(MemoryExport, NonFiniteConfidenceIsRefused) {
  MemoryExport::Snapshot s;
  s.entities.push_back(entity("e", MemoryEntityKind::Other, "x", kBase));
  s.entities[0].confidence = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(MemoryExport::rendered(MemoryExport::render(s, kBase)));
}

TEST(MemoryExport, SuggestedFilenameIsTheLocalDate) {
  const auto lateUTC = sys_days(2026y / 3 / 3) + hours(23) + minutes(30);
  EXPECT_EQ(MemoryExport::suggestedFilename(lateUTC, "Africa/Cairo"), "Kestro Memory 2026-03-04.json");  // UTC+2
  EXPECT_EQ(MemoryExport::suggestedFilename(lateUTC, "Etc/GMT-2"), "Kestro Memory 2026-03-04.json");
  EXPECT_EQ(MemoryExport::suggestedFilename(lateUTC, "UTC"), "Kestro Memory 2026-03-03.json");
}

TEST(MemoryExport, AFailingReadGivesNoSnapshot) {
  TempFolder folder;
  ManualTime time;
  MemoryStore store = openTestStore(folder.path() / "memory.sqlite", time);
  ASSERT_FALSE(store.exec("DROP TABLE entity_aliases;"));
  EXPECT_FALSE(MemoryExport::snapshot(store).ok());
}

}  // namespace
}  // namespace kestro
