/*
 * Runs MemoryStore::apply against a real SQLite file in a temporary folder, with a hand-driven
 * clock and predictable ids. Tests seed rows directly through the store, apply a patch, then
 * compare both the returned counts and the rows read back. Between them they cover turning adds
 * into updates, supersession, evidence ratings, size limits, suppressed patterns, rollback and two
 * writers at once. Expected ids such as NEW-2 depend on the order in which apply writes its rows,
 * so reordering ops in a patch changes them.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/memory/memory_observation.h"
#include "core/memory/memory_store.h"
#include "core/memory/memory_test_support.h"

namespace kestro {
namespace {

using namespace memory_testing;
using Kind = MemoryEntityKind;
using MemoryPatchValidator::kStandardLimits;
using Counts = std::map<std::string, std::string>;

// The 0.5 is a filler: apply rates an observed add by its evidence and overwrites it. Attributes
// are left at "{}".
PatchEntity observedAdd(Kind kind, std::string name, std::string evidence, std::optional<std::string> ref = {}) {
  PatchEntity e = stated(kind, std::move(name), "{}", std::move(ref));
  e.provenance = MemoryProvenance::Observed;
  e.confidence = 0.5;
  e.evidenceJSON = std::move(evidence);
  return e;
}

// Numbers the quotes so that they differ: examples(2) gives {"examples":["quote 0","quote 1"]}.
std::string examples(int n) {
  std::string out = R"({"examples":[)";
  for (int i = 0; i < n; ++i) out += (i ? ",\"quote " : "\"quote ") + std::to_string(i) + "\"";
  return out + "]}";
}

// Holds the five keys of a patch without drops. As the maps are compared whole, a match also
// proves that ops_dropped and drop_reasons are absent.
Counts counts(int added, int updated, int superseded, int relations, int episodes) {
  return {{"entities_added", std::to_string(added)},
          {"entities_updated", std::to_string(updated)},
          {"entities_superseded", std::to_string(superseded)},
          {"relations_added", std::to_string(relations)},
          {"episodes_added", std::to_string(episodes)}};
}

// Members are initialised in the order they are declared, so folder and path must stay above
// store, which opens the file there, and time must too, as the store is handed it.
class MemoryApplyTest : public ::testing::Test {
 protected:
  TempFolder folder;
  ManualTime time;
  std::filesystem::path path = folder.path() / "memory.sqlite";
  MemoryStore store = openTestStore(path, time);
  int nextID = 0;
  // One id is used up per inserted entity, relation or episode; updates and supersedes take none.
  // The count runs on through all patches of a test.
  MemoryIDSource ids = [this] { return "NEW-" + std::to_string(++nextID); };

  MemoryApplyResult apply(std::vector<MemoryPatch::Op> ops, MemoryPatchValidator::Limits limits = kStandardLimits,
                          std::optional<std::string> receipt = std::nullopt,
                          std::optional<MemoryStore::TimePoint> started = std::nullopt) {
    return store.apply(MemoryPatch{std::move(ops)}, std::move(receipt), started, limits, ids);
  }
  // For patches that should commit. A refusal is recorded as a failure and gives an empty map, so
  // the failed result is never dereferenced.
  Counts applied(std::vector<MemoryPatch::Op> ops) {
    MemoryApplyResult result = apply(std::move(ops));
    if (!result) {
      ADD_FAILURE() << result.error().description();
      return {};
    }
    return *result;
  }
  // value() throws if the id is unknown, which ends the test there instead of comparing against a
  // blank entity.
  MemoryEntity stored(const std::string& id) { return store.entity(id)->value(); }
  // ASSERT_FALSE returns from put alone, so a failed seed marks the test as failed but the test
  // body carries on.
  void put(const MemoryEntity& e) { ASSERT_FALSE(store.insert(e).has_value()); }
  std::vector<MemoryEntity> everything() { return store.allEntities().value(); }
};

TEST_F(MemoryApplyTest, EmptyPatchCommitsNothingAndCountsZero) {
  EXPECT_EQ(applied({}), counts(0, 0, 0, 0, 0));
}

TEST_F(MemoryApplyTest, NothingSurvivingIsTheFirstRejectionAndWritesNothing) {
  put(entity("A1", Kind::Person, "Ann", kBase));
  // Both ops are bad, an unknown id and a blank name; the error expected below is that of the
  // first.
  const MemoryApplyResult result = apply({PatchSupersede{"GONE"}, stated(Kind::Person, "  ")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), MemoryApplyError{MemoryValidationError::unknownEntityReference("GONE")});
  EXPECT_EQ(everything().size(), 1u);

  // With room for no ops, the add is cut without being judged, so there is no first error and the
  // general message is expected.
  MemoryPatchValidator::Limits none = kStandardLimits;
  none.maxOps = 0;
  const MemoryApplyResult cut = apply({stated(Kind::Person, "Bo")}, none);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().description(), R"(unknownEntityReference("all ops rejected"))");
  EXPECT_EQ(everything().size(), 1u);
}

TEST_F(MemoryApplyTest, DroppedOpsAreCountedAndLabelled) {
  put(entity("A1", Kind::Person, "Ann", kBase));
  Counts expected = counts(1, 0, 0, 0, 1);
  expected["ops_dropped"] = "1";
  expected["drop_reasons"] = "add_relation(Knows): predicateInvalid";
  // Only the relation falls, for its predicate. Bo is still written, and the episode can still
  // resolve the ref "b".
  EXPECT_EQ(applied({stated(Kind::Person, "Bo", "{}", "b"),
                     PatchRelation{"b", "Knows", "A1", MemoryProvenance::Stated, 1.0, {}}, PatchEpisode{"Met Bo.", {"b"}}}),
            expected);

  // A cut patch counts the ops beyond the limit among the dropped.
  std::vector<MemoryPatch::Op> many;
  for (int i = 0; i < 23; ++i) many.push_back(stated(Kind::Other, "fact " + std::to_string(i)));
  // This is the 24th op. It names an unknown id, but it lies beyond the limit of 20 and so adds no
  // complaint of its own: 24 - 20 = 4 dropped, with the cut as the only reason.
  many.push_back(PatchSupersede{"NONE"});
  const Counts cut = applied(many);
  EXPECT_EQ(cut.at("entities_added"), "20");
  EXPECT_EQ(cut.at("ops_dropped"), "4");
  EXPECT_EQ(cut.at("drop_reasons"), "truncated_to_max_ops(20)");
}

TEST_F(MemoryApplyTest, KnownFactBecomesAnUpdateAndItsRefFollows) {
  put(entity("P1", Kind::Project, "Garden Planner", kBase, R"({"stage":"idea"})"));
  put(entity("A1", Kind::Person, "Ann", kBase));
  time.advance(std::chrono::minutes(5));
  // The name differs in case and outer spaces but has the same key, so the add becomes an update
  // of P1. The stored spelling stays, the attributes are merged, and the ref "g" leads the
  // relation to P1.
  EXPECT_EQ(applied({stated(Kind::Project, " garden planner ", R"({"owner":"Ann"})", "g"),
                     PatchRelation{"g", "owned_by", "A1", MemoryProvenance::Stated, 1.0, {}}}),
            counts(0, 1, 0, 1, 0));
  const MemoryEntity planner = stored("P1");
  EXPECT_EQ(planner.name, "Garden Planner");
  EXPECT_EQ(planner.attributesJSON, R"({"owner":"Ann","stage":"idea"})");
  EXPECT_EQ(planner.updatedAt, store.now());
  const auto relations = store.allRelations().value();
  ASSERT_EQ(relations.size(), 1u);
  EXPECT_EQ(relations[0].subjectID, "P1");
  EXPECT_EQ(relations[0].objectID, "A1");
}

TEST_F(MemoryApplyTest, SupersedingTheKnownFactMakesANewOne) {
  put(entity("P1", Kind::Project, "Garden Planner", kBase));
  put(entity("A1", Kind::Person, "Ann", kBase));
  // Because P1 is superseded in the same patch, the add is not matched to it. It takes NEW-1, and
  // the relation must point there and not at the retired row.
  EXPECT_EQ(applied({PatchSupersede{"P1"}, stated(Kind::Project, "garden planner", R"({"v":2})", "g"),
                     PatchRelation{"g", "owned_by", "A1", MemoryProvenance::Stated, 1.0, {}}}),
            counts(1, 0, 1, 1, 0));
  EXPECT_FALSE(stored("P1").isActive());
  const MemoryEntity fresh = stored("NEW-1");
  EXPECT_EQ(fresh.name, "garden planner");
  EXPECT_TRUE(fresh.isActive());
  EXPECT_EQ(store.allRelations()->at(0).subjectID, "NEW-1");
}

TEST_F(MemoryApplyTest, MatchedAddsChangeOnlyWhatTheirProvenanceMayChange) {
  put(entity("S1", Kind::Preference, "dark mode", kBase, R"({"on":true})"));
  put(observed("O1", Kind::Habit, "short_replies", 0.7, kBase));
  // Moves the clock away from kBase, so that the updatedAt checks can tell a touched row from an
  // untouched one.
  time.advance(std::chrono::minutes(1));

  // A stated add with no attributes: nothing to change but the time.
  EXPECT_EQ(applied({stated(Kind::Preference, "Dark Mode")}), counts(0, 1, 0, 0, 0));
  MemoryEntity pref = stored("S1");
  EXPECT_EQ(pref.attributesJSON, R"({"on":true})");
  EXPECT_EQ(pref.updatedAt, store.now());

  // A stated add onto an observed fact merges attributes only.
  const MemoryEntity before = stored("O1");
  applied({stated(Kind::Habit, "short_replies", R"({"summary":"terse"})")});
  MemoryEntity habit = stored("O1");
  EXPECT_EQ(habit.provenance, MemoryProvenance::Observed);
  EXPECT_EQ(habit.confidence, before.confidence);
  EXPECT_EQ(habit.evidenceJSON, before.evidenceJSON);
  EXPECT_EQ(habit.attributesJSON, R"({"summary":"terse"})");

  // An observed add onto a stated fact changes nothing but the time.
  time.advance(std::chrono::minutes(1));
  applied({observedAdd(Kind::Preference, "dark mode", examples(2))});
  pref = stored("S1");
  EXPECT_EQ(pref.provenance, MemoryProvenance::Stated);
  EXPECT_EQ(pref.evidenceJSON, std::nullopt);
  EXPECT_EQ(pref.updatedAt, store.now());
}

TEST_F(MemoryApplyTest, ObservedFactsAreRatedByTheirEvidence) {
  // Five examples in one sitting are enough to graduate, four are rated 0.7 and stay observed.
  applied({observedAdd(Kind::Style, "lowercase_only", examples(5)), observedAdd(Kind::Habit, "late_nights", examples(4))});
  const MemoryEntity graduated = stored("NEW-1");
  EXPECT_EQ(graduated.provenance, MemoryProvenance::Stated);
  EXPECT_EQ(graduated.confidence, 1.0);
  // Graduating changes provenance and confidence but keeps the evidence, which still counts one
  // session.
  EXPECT_EQ(MemoryObservation::Evidence::parse(graduated.evidenceJSON).sessions, 1);
  const MemoryEntity forming = stored("NEW-2");
  EXPECT_EQ(forming.provenance, MemoryProvenance::Observed);
  EXPECT_EQ(forming.confidence, 0.7);

  // Each further sighting is one more session: 0.8 stays observed, 0.9 graduates.
  applied({PatchEntityUpdate{"NEW-2", {}, {}, R"({"examples":["again"]})"}});
  EXPECT_EQ(stored("NEW-2").confidence, 0.8);
  EXPECT_EQ(stored("NEW-2").provenance, MemoryProvenance::Observed);
  applied({PatchEntityUpdate{"NEW-2", {}, {}, R"({"examples":["and again"]})"}});
  EXPECT_EQ(stored("NEW-2").provenance, MemoryProvenance::Stated);
  EXPECT_EQ(stored("NEW-2").confidence, 1.0);
}

TEST_F(MemoryApplyTest, MergingAttributes) {
  // "b" is replaced whole and not merged inside, keys come out sorted, and the slash is stored
  // escaped.
  EXPECT_EQ(MemoryStore::mergedAttributesJSON(R"({"b":{"x":1},"a":1})", R"({"c":"/","b":{"y":2}})", 2048),
            R"({"a":1,"b":{"y":2},"c":"\/"})");
  // A stored text that is not an object has no keys to keep, so the incoming one takes its place.
  EXPECT_EQ(MemoryStore::mergedAttributesJSON("[1,2]", R"({"c":3})", 2048), R"({"c":3})");
  // The merged text {"a":"0123456789","b":1} is 24 bytes, over the limit of 20.
  EXPECT_EQ(MemoryStore::mergedAttributesJSON(R"({"a":"0123456789"})", R"({"b":1})", 20), std::nullopt);
}

TEST_F(MemoryApplyTest, AnUpdateThatWouldOutgrowTheLimitIsDroppedNotReplacing) {
  // Eight bytes of JSON around 1500 letters make 1508. Merging in the 1000 letters of "b" would
  // give 2515 bytes, so N1 must keep its 1508 while N2's update goes through.
  put(entity("N1", Kind::Other, "notes", kBase, R"({"a":")" + std::string(1500, 'a') + R"("})"));
  put(entity("N2", Kind::Other, "todo", kBase));
  const std::string incoming = R"({"b":")" + std::string(1000, 'b') + R"("})";

  Counts expected = counts(0, 1, 0, 0, 0);
  expected["ops_dropped"] = "1";
  expected["drop_reasons"] = "update_entity(N1): attributesTooLarge";
  EXPECT_EQ(applied({PatchEntityUpdate{"N1", {}, incoming, {}}, PatchEntityUpdate{"N2", {}, R"({"x":1})", {}}}), expected);
  EXPECT_EQ(stored("N1").attributesJSON.size(), 1508u);
  EXPECT_EQ(stored("N2").attributesJSON, R"({"x":1})");

  // Alone, it is refused with its own complaint.
  const MemoryApplyResult alone = apply({PatchEntityUpdate{"N1", {}, incoming, {}}});
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().description(), R"(attributesTooLarge("N1"))");
  EXPECT_EQ(stored("N1").attributesJSON.size(), 1508u);
}

TEST_F(MemoryApplyTest, RejectedPatternsAreNotLearnedAgain) {
  MemoryEntity rejected = observed("R1", Kind::Habit, "doom_scrolling", 0.7, kBase);
  // A pattern is suppressed only if it is observed, flagged and no longer active, hence the
  // attribute and validTo set below.
  rejected.attributesJSON = R"({"suppressed":true})";
  rejected.validTo = kBase;
  put(rejected);
  put(entity("A1", Kind::Person, "Ann", kBase));
  // Dropping the add takes the relation with it and leaves the episode with A1 alone. The counts
  // show no ops_dropped, as normalising removes them before validation.
  EXPECT_EQ(applied({observedAdd(Kind::Habit, "Doom_Scrolling ", examples(2), "d"),
                     PatchRelation{"d", "shared_with", "A1", MemoryProvenance::Stated, 1.0, {}},
                     PatchEpisode{"Talked phones.", {"d", "A1"}}}),
            counts(0, 0, 0, 0, 1));
  EXPECT_EQ(store.allEpisodes()->at(0).entityIDsJSON, R"(["A1"])");
}

TEST_F(MemoryApplyTest, EpisodesStoreResolvedIdsReceiptAndTimes) {
  put(entity("A1", Kind::Person, "Ann", kBase));
  const auto started = kBase - std::chrono::minutes(30);
  // The place is written first and takes NEW-1, so the episode gets NEW-2. The receipt is expected
  // on both rows, and the outer spaces of the summary are gone.
  ASSERT_TRUE(apply({stated(Kind::Place, "Lisbon", "{}", "l"), PatchEpisode{"  Planned Lisbon with Ann. ", {"A1", "l"}}},
                    kStandardLimits, "R-7", started));
  const MemoryEpisode e = store.allEpisodes()->at(0);
  EXPECT_EQ(e.summary, "Planned Lisbon with Ann.");
  EXPECT_EQ(e.entityIDsJSON, R"(["A1","NEW-1"])");
  EXPECT_EQ(e.sourceReceiptIDsJSON, R"(["R-7"])");
  EXPECT_EQ(e.sessionStartedAt, started);
  EXPECT_EQ(e.sessionEndedAt, store.now());
  EXPECT_EQ(e.id, "NEW-2");
  EXPECT_EQ(stored("NEW-1").sourceReceiptID, "R-7");
}

TEST_F(MemoryApplyTest, AFailingWriteRollsBackEverything) {
  sqlite::Database raw;
  ASSERT_FALSE(raw.open(path.string()).has_value());
  // The trigger, set through a second connection to the same file, aborts the episode insert after
  // Bo has been inserted. An empty store afterwards proves that the earlier write was undone too.
  ASSERT_FALSE(raw.exec("CREATE TRIGGER no_episodes BEFORE INSERT ON episodes BEGIN SELECT RAISE(ABORT, 'no'); END;")
                   .has_value());
  const MemoryApplyResult result = apply({stated(Kind::Person, "Bo"), PatchEpisode{"s", {}}});
  ASSERT_FALSE(result);
  ASSERT_NE(result.error().store(), nullptr);
  EXPECT_EQ(result.error().description(), R"(sql("step: no"))");
  EXPECT_TRUE(everything().empty());
}

TEST_F(MemoryApplyTest, TwoWritersAddingOneFactLeaveOne) {
  // Each round uses a new name, so both writers start from a fact the store doesn't know.
  for (int round = 0; round < 10; ++round) {
    const std::string name = "Fact " + std::to_string(round);
    // Holds both threads until each has opened its store, so that the two transactions really
    // compete.
    std::latch start(2);
    std::vector<MemoryApplyResult> results;
    std::mutex lock;
    auto writer = [&](std::string value) {
      MemoryStore own = openTestStore(path, time, 10000);
      start.arrive_and_wait();
      // The fixture's ids are not passed here: their plain int counter would be a data race
      // between the two threads.
      MemoryApplyResult result = own.apply(MemoryPatch{{stated(Kind::Other, name, R"({"v":")" + value + R"("})")}},
                                           std::nullopt, std::nullopt, kStandardLimits);
      std::lock_guard guard(lock);
      results.push_back(std::move(result));
    };
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    a.join();
    b.join();
    // Neither writer may fail: the one that comes second finds the fact and updates it.
    for (const MemoryApplyResult& r : results) EXPECT_TRUE(r.ok()) << r.error().description();
    EXPECT_EQ(store.findEntities(name)->size(), 1u) << name;
  }
}

}  // namespace
}  // namespace kestro
