#include "core/memory/memory_observation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/memory/memory_test_support.h"

namespace kestro {
namespace {

using namespace memory_testing;
using Kind = MemoryEntityKind;
using MemoryObservation::Evidence;

TEST(MemoryRecords, RawValuesAreExactAndJsonIsTheRawString) {
  EXPECT_EQ(memoryEntityKind("preference"), Kind::Preference);
  EXPECT_EQ(memoryEntityKind("Preference"), std::nullopt);
  EXPECT_EQ(memoryEntityKind("preferences"), std::nullopt);
  for (Kind kind : kAllMemoryEntityKinds) EXPECT_EQ(memoryEntityKind(rawValue(kind)), kind);
  EXPECT_EQ(memoryProvenance("observed"), MemoryProvenance::Observed);
  EXPECT_EQ(memoryProvenance("Observed"), std::nullopt);

  EXPECT_EQ(toJson(MemoryProvenance::Observed).dump(), "\"observed\"");
  EXPECT_EQ(memoryProvenanceFromJson(nlohmann::json("Observed")), std::nullopt);
  EXPECT_EQ(memoryEntityKindFromJson(nlohmann::json("style")), Kind::Style);
  EXPECT_EQ(memoryEntityKindFromJson(nlohmann::json(3)), std::nullopt);

  MemoryEntity e = entity("E1", Kind::Habit, "Runs", kBase);
  EXPECT_TRUE(e.isActive());
  MemoryEntity later = e;
  later.updatedAt += milliseconds(1);
  EXPECT_NE(e, later);
  later = e;
  later.validTo = kBase + days(365);  // even a future end means not active
  EXPECT_FALSE(later.isActive());
}

TEST(MemoryObservationEvidence, ParsingIsLenientAndBounded) {
  const std::string twoHundred(200, 'x');
  std::string tenExamples = "[";
  for (int i = 0; i < 10; ++i) tenExamples += (i ? ",\"q" : "\"q") + std::to_string(i) + "\"";
  tenExamples += "]";

  struct Case {
    std::optional<std::string> json;
    Evidence expected;
  };
  const Case cases[] = {
      {std::nullopt, {}},
      {"", {}},
      {"[]", {}},
      {"{}", {}},
      {R"({"sessions":-2})", {}},
      {R"({"sessions":"3"})", {}},
      {R"({"sessions":2.0})", {2, {}}},
      {R"({"sessions":2.5})", {0, {}}},
      {R"({"sessions":1e300})", {std::numeric_limits<std::int64_t>::max(), {}}},
      {R"({"examples":["  ","",42,"ok"],"sessions":1})", {1, {"ok"}}},
      {R"({"examples":[")" + twoHundred + R"("]})", {0, {std::string(160, 'x')}}},
      {R"({"examples":[")" + std::string(160, ' ') + R"(tail"]})", {}},
      {R"({"examples":)" + tenExamples + "}", {0, {"q0", "q1", "q2", "q3", "q4", "q5", "q6", "q7"}}},
      {R"({"examples":"q1"})", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Evidence::parse(c.json), c.expected) << c.json.value_or("(none)");

  // Examples are cut by characters, never inside one.
  const std::string accented = "e\xCC\x81";  // e + combining acute: one character
  std::string long_accents;
  for (int i = 0; i < 170; ++i) long_accents += accented;
  nlohmann::json doc = {{"examples", {long_accents}}};
  EXPECT_EQ(Evidence::parse(doc.dump()).examples.at(0).size(), 160 * accented.size());
}

TEST(MemoryObservationEvidence, EncodesCompactWithSortedKeys) {
  EXPECT_EQ(Evidence{}.encoded(), "{\"examples\":[],\"sessions\":0}");
  EXPECT_EQ(Evidence{}.encoded(), MemoryObservation::emptyEvidenceJSON);
  EXPECT_EQ((Evidence{3, {"say \"hi\"", "ok"}}.encoded()), R"({"examples":["say \"hi\"","ok"],"sessions":3})");
}

TEST(MemoryObservationRating, LadderFirstSightingAndMerge) {
  using MemoryObservation::confidence;
  EXPECT_EQ(confidence(0, 0), 0.7);
  EXPECT_EQ(confidence(1, 4), 0.7);
  EXPECT_EQ(confidence(1, 5), 0.9);
  EXPECT_EQ(confidence(2, 0), 0.8);
  EXPECT_EQ(confidence(2, 5), 0.9);
  EXPECT_EQ(confidence(3, 0), 0.9);

  auto four = MemoryObservation::normalizedNew(R"({"examples":["a","b","c","d"],"sessions":7})");
  EXPECT_EQ(four, (MemoryObservation::Rated{R"({"examples":["a","b","c","d"],"sessions":1})", 0.7}));
  EXPECT_EQ(MemoryObservation::normalizedNew(R"({"examples":["a","b","c","d","e"]})").confidence, 0.9);
  EXPECT_EQ(MemoryObservation::normalizedNew(R"({"examples":["a","b","c","d"," "]})").confidence, 0.7);
  EXPECT_EQ(MemoryObservation::normalizedNew(std::nullopt).evidenceJSON, R"({"examples":[],"sessions":1})");

  EXPECT_EQ(MemoryObservation::merged(std::nullopt, std::nullopt),
            (MemoryObservation::Rated{R"({"examples":[],"sessions":2})", 0.8}));
  EXPECT_EQ(MemoryObservation::merged(R"({"examples":[],"sessions":0})", std::nullopt).confidence, 0.8);

  nlohmann::json existing = {{"sessions", 2}, {"examples", {"q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8"}}};
  auto merged = MemoryObservation::merged(existing.dump(), R"({"examples":["q9","q1"]})");
  EXPECT_EQ(Evidence::parse(merged.evidenceJSON),
            (Evidence{3, {"q2", "q3", "q4", "q5", "q6", "q7", "q8", "q9"}}));
  EXPECT_EQ(merged.confidence, 0.9);

  // Repeats within the new quotes are added once; canonically equal quotes count as the same.
  auto repeats = MemoryObservation::merged(R"({"examples":["caf\u00e9"],"sessions":1})",
                                           "{\"examples\":[\"cafe\xCC\x81\",\"new\",\"new\"]}");
  EXPECT_EQ(Evidence::parse(repeats.evidenceJSON), (Evidence{2, {"caf\xC3\xA9", "new"}}));

  const std::string huge = R"({"examples":[],"sessions":9223372036854775807})";
  EXPECT_EQ(Evidence::parse(MemoryObservation::merged(huge, std::nullopt).evidenceJSON).sessions,
            std::numeric_limits<std::int64_t>::max());
}

TEST(MemoryObservationStates, StatesAndKeys) {
  MemoryEntity forming = observed("F", Kind::Habit, "Runs", 0.69, kBase);
  MemoryEntity materialized = observed("M", Kind::Habit, "Runs", 0.7, kBase);
  EXPECT_TRUE(MemoryObservation::isForming(forming));
  EXPECT_FALSE(MemoryObservation::isMaterialized(forming));
  EXPECT_TRUE(MemoryObservation::isMaterialized(materialized));
  materialized.validTo = kBase;
  EXPECT_FALSE(MemoryObservation::isMaterialized(materialized));
  MemoryEntity stated = entity("S", Kind::Habit, "Runs", kBase);
  stated.confidence = 0.2;
  EXPECT_FALSE(MemoryObservation::isForming(stated));

  for (const auto& [attributes, suppressed] : std::vector<std::pair<std::string, bool>>{
           {R"({"suppressed":true})", true},
           {R"({"suppressed":"true"})", false},
           {R"({"suppressed":1})", false},
           {R"([{"suppressed":true}])", false},
           {"not json", false}}) {
    MemoryEntity e = forming;
    e.attributesJSON = attributes;
    EXPECT_EQ(MemoryObservation::isSuppressed(e), suppressed) << attributes;
  }

  EXPECT_EQ(MemoryObservation::suppressionKey(Kind::Habit, "Replies_Tersely "), "habit|replies_tersely");
  EXPECT_EQ(MemoryObservation::suppressionKey(Kind::Place, "Caf\xC3\xA9"),
            MemoryObservation::suppressionKey(Kind::Place, " CAFE\xCC\x81\n"));
}

class ObservationStoreTest : public ::testing::Test {
 protected:
  TempFolder folder;
  ManualTime time;
  std::filesystem::path path = folder.path() / "memory.sqlite";
  MemoryStore store = openTestStore(path, time);

  MemoryEntity read(const std::string& id) {
    auto found = store.entity(id);
    EXPECT_TRUE(found.ok() && found->has_value()) << id;
    return found.ok() && found->has_value() ? **found : MemoryEntity{};
  }
  void addTrigger(const std::string& sql) {
    sqlite::Database db;
    ASSERT_FALSE(db.open(path.string()).has_value());
    ASSERT_FALSE(db.exec(sql).has_value());
  }
};

TEST_F(ObservationStoreTest, DecaySteppingDownUntilDeletion) {
  ASSERT_FALSE(store.insert(observed("P5", Kind::Habit, "Late replies", 0.5, kBase)));
  ASSERT_FALSE(store.insert(observed("P3", Kind::Habit, "Short mails", 0.3, kBase)));
  ASSERT_FALSE(store.insert(observed("P2", Kind::Habit, "Dark mode", 0.2, kBase)));
  ASSERT_FALSE(store.insert(observed("M", Kind::Habit, "Materialized", 0.7, kBase)));
  ASSERT_FALSE(store.insert(entity("OTHER", Kind::Person, "Ana", kBase)));
  ASSERT_FALSE(store.insert(relation("R", "P5", "about", "OTHER", kBase)));
  ASSERT_FALSE(store.insert(MemoryAlias{"AL", "P3", "brief"}));

  const std::vector<double> expected5 = {0.4, 0.30000000000000004, 0.20000000000000004, 0.10000000000000003};
  const std::vector<MemoryStore::DecayCounts> counts = {{2, 1}, {1, 1}, {1, 0}, {1, 0}, {0, 1}, {0, 0}};
  for (std::size_t launch = 0; launch < counts.size(); ++launch) {
    time.advance(days(31));  // the store stamps updated_at with its own clock
    auto decay = store.pruneStaleFormingObservations(*time.current);
    ASSERT_TRUE(decay.ok()) << decay.error().description();
    EXPECT_EQ(*decay, counts[launch]) << "launch " << launch;
    if (launch < expected5.size()) EXPECT_EQ(read("P5").confidence, expected5[launch]);
    if (launch == 0) EXPECT_EQ(read("P3").confidence, 0.19999999999999998);
  }
  EXPECT_FALSE(store.entity("P5")->has_value());
  EXPECT_TRUE(store.allRelations()->empty());
  EXPECT_TRUE(store.allAliases()->empty());
  EXPECT_EQ(read("M").confidence, 0.7);
}

TEST_F(ObservationStoreTest, DecayAndRescueBoundaries) {
  const auto now = kBase + days(100);
  ASSERT_FALSE(store.insert(observed("D29", Kind::Habit, "a", 0.5, now - days(29))));
  ASSERT_FALSE(store.insert(observed("D30", Kind::Habit, "b", 0.5, now - seconds(2'592'000))));
  ASSERT_FALSE(store.insert(observed("D30+", Kind::Habit, "c", 0.5, now - seconds(2'592'000) - milliseconds(1))));
  time.set(now);
  auto decay = store.pruneStaleFormingObservations(now);
  ASSERT_TRUE(decay.ok());
  EXPECT_EQ(*decay, (MemoryStore::DecayCounts{1, 0}));
  EXPECT_EQ(read("D29").confidence, 0.5);
  EXPECT_EQ(read("D30").confidence, 0.5);
  EXPECT_EQ(read("D30+").confidence, 0.4);

  // The rescue takes rows updated at or after its moment, forming ones only.
  ASSERT_FALSE(store.insert(observed("EDGE", Kind::Style, "d", 0.3, kBase)));
  ASSERT_FALSE(store.insert(observed("BEFORE", Kind::Style, "e", 0.3, kBase - milliseconds(1))));
  ASSERT_FALSE(store.insert(observed("SOLID", Kind::Style, "f", 0.8, kBase)));
  auto rescued = store.materializeLegacyFormingObservations(kBase);
  ASSERT_TRUE(rescued.ok());
  EXPECT_EQ(*rescued, 4);  // D29, D30, D30+ (updated now) and EDGE
  EXPECT_EQ(read("EDGE").confidence, 0.7);
  EXPECT_EQ(read("BEFORE").confidence, 0.3);
  EXPECT_EQ(read("SOLID").confidence, 0.8);
}

TEST_F(ObservationStoreTest, SuppressionRetiresAndBlocksTheKey) {
  MemoryEntity pattern = observed("P", Kind::Habit, "Replies tersely", 0.8, kBase);
  pattern.attributesJSON = R"({"tone":"dry"})";
  ASSERT_FALSE(store.insert(pattern));
  MemoryEntity accent = observed("Q", Kind::Place, "Caf\xC3\xA9", 0.8, kBase);
  accent.attributesJSON = "not json";
  ASSERT_FALSE(store.insert(accent));

  ASSERT_FALSE(store.suppressObservation("P", kBase + hours(1)));
  ASSERT_FALSE(store.suppressObservation("Q", kBase + hours(1)));
  MemoryEntity stored = read("P");
  EXPECT_EQ(stored.attributesJSON, R"({"suppressed":true,"tone":"dry"})");
  EXPECT_EQ(stored.validTo, kBase + hours(1));
  EXPECT_EQ(read("Q").attributesJSON, R"({"suppressed":true})");

  auto keys = store.suppressedObservationKeys();
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(*keys, (std::set<std::string>{"habit|replies tersely", "place|caf\xC3\xA9"}));
  EXPECT_TRUE(keys->count(MemoryObservation::suppressionKey(Kind::Habit, " REPLIES TERSELY")));
  EXPECT_FALSE(keys->count(MemoryObservation::suppressionKey(Kind::Style, "Replies tersely")));
  EXPECT_TRUE(keys->count(MemoryObservation::suppressionKey(Kind::Place, "cafe\xCC\x81")));

  // Suppressing a row that is already retired still flags it, and says nothing was retired.
  MemoryEntity retired = observed("R", Kind::Style, "Emoji", 0.8, kBase);
  retired.validTo = kBase;
  ASSERT_FALSE(store.insert(retired));
  EXPECT_EQ(store.suppressObservation("R", kBase + hours(2)), MemoryStoreError::notFound("R"));
  EXPECT_TRUE(MemoryObservation::isSuppressed(read("R")));
  EXPECT_EQ(read("R").validTo, kBase);
  EXPECT_TRUE(store.suppressedObservationKeys()->count("style|emoji"));

  EXPECT_EQ(store.suppressObservation("NOPE", kBase), MemoryStoreError::notFound("NOPE"));
  EXPECT_EQ(store.confirmObservation("NOPE"), MemoryStoreError::notFound("NOPE"));
}

TEST_F(ObservationStoreTest, ARetireThatFailsLeavesTheRowUnflagged) {
  ASSERT_FALSE(store.insert(observed("P", Kind::Habit, "Replies tersely", 0.8, kBase)));
  addTrigger(
      "CREATE TRIGGER no_retire BEFORE UPDATE OF valid_to ON entities WHEN NEW.valid_to IS NOT NULL "
      "BEGIN SELECT RAISE(ABORT, 'retire refused'); END;");
  EXPECT_EQ(store.suppressObservation("P", kBase + hours(1)), MemoryStoreError::sql("step: retire refused"));
  MemoryEntity stored = read("P");
  EXPECT_EQ(stored.attributesJSON, "{}");
  EXPECT_TRUE(stored.isActive());
  EXPECT_TRUE(store.suppressedObservationKeys()->empty());
}

TEST_F(ObservationStoreTest, ConfirmationGraduatesKeepingEvidence) {
  MemoryEntity pattern = observed("P", Kind::Habit, "Replies tersely", 0.8, kBase);
  pattern.attributesJSON = R"({"tone":"dry"})";
  ASSERT_FALSE(store.insert(pattern));
  time.set(kBase + hours(1));
  ASSERT_FALSE(store.confirmObservation("P"));
  MemoryEntity stored = read("P");
  EXPECT_EQ(stored.provenance, MemoryProvenance::Stated);
  EXPECT_EQ(stored.confidence, 1.0);
  EXPECT_EQ(stored.attributesJSON, pattern.attributesJSON);
  EXPECT_EQ(stored.evidenceJSON, pattern.evidenceJSON);
  EXPECT_EQ(stored.updatedAt, kBase + hours(1));
}

TEST_F(ObservationStoreTest, DecayStopsAtTheFirstFailure) {
  ASSERT_FALSE(store.insert(observed("A", Kind::Habit, "a", 0.5, kBase)));
  ASSERT_FALSE(store.insert(observed("B", Kind::Habit, "b", 0.5, kBase + milliseconds(1))));
  addTrigger(
      "CREATE TRIGGER no_b BEFORE UPDATE ON entities WHEN OLD.id = 'B' BEGIN SELECT RAISE(ABORT, 'b stuck'); END;");
  time.advance(days(31));
  auto decay = store.pruneStaleFormingObservations(*time.current);
  ASSERT_FALSE(decay.ok());
  EXPECT_EQ(decay.error(), MemoryStoreError::sql("step: b stuck"));
  EXPECT_EQ(read("A").confidence, 0.4);  // already decayed, stays so
}

}  // namespace
}  // namespace kestro
