#include "core/memory/memory_patch_validator.h"

#include <gtest/gtest.h>

#include "core/memory/memory_test_support.h"

namespace kestro {
namespace {

using namespace memory_testing;
using Kind = MemoryEntityKind;
using Error = MemoryValidationError;
using MemoryPatchValidator::Limits;
using MemoryPatchValidator::kStandardLimits;

PatchEntity observedAdd(std::string name, double confidence, std::optional<std::string> evidence) {
  PatchEntity e = stated(Kind::Habit, std::move(name));
  e.provenance = MemoryProvenance::Observed;
  e.confidence = confidence;
  e.evidenceJSON = std::move(evidence);
  return e;
}

PatchRelation relation(std::string subject, std::string predicate, std::string object) {
  return PatchRelation{std::move(subject), std::move(predicate), std::move(object), MemoryProvenance::Stated, 1.0, {}};
}

MemoryPatch patchOf(std::vector<MemoryPatch::Op> ops) { return MemoryPatch{std::move(ops)}; }

std::optional<Error> validate(std::vector<MemoryPatch::Op> ops, const std::vector<MemoryEntity>& active = {}) {
  return MemoryPatchValidator::validate(patchOf(std::move(ops)), active, kStandardLimits);
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Attributes text of exactly `bytes` UTF-8 bytes.
std::string attributesOfBytes(std::size_t bytes) { return R"({"v":")" + std::string(bytes - 8, 'x') + R"("})"; }

const std::vector<MemoryEntity> kActive = {
    entity("P1", Kind::Project, "Garden Planner", kBase),
    entity("A1", Kind::Person, "Ann", kBase),
};

TEST(MemoryPatchValidator, LimitsPassAtTheirValueAndFailOneBeyond) {
  // "é" as a letter and a combining accent is one character of three bytes.
  const std::string accented = "e\xCC\x81";
  EXPECT_EQ(validate({stated(Kind::Other, repeated(accented, 200))}), std::nullopt);
  EXPECT_EQ(validate({stated(Kind::Other, "  " + repeated("n", 201) + " ")}), Error::nameTooLong(repeated("n", 201)));

  EXPECT_EQ(validate({PatchEpisode{repeated("s", 500), {}}}), std::nullopt);
  EXPECT_EQ(validate({PatchEpisode{repeated("s", 501), {}}}), Error::summaryEmptyOrTooLong());

  EXPECT_EQ(validate({relation("A1", repeated("p", 64), "P1")}, kActive), std::nullopt);
  EXPECT_EQ(validate({relation("A1", repeated("p", 65), "P1")}, kActive), Error::predicateInvalid(repeated("p", 65)));

  ASSERT_EQ(attributesOfBytes(2048).size(), 2048u);
  EXPECT_EQ(validate({stated(Kind::Other, "big", attributesOfBytes(2048))}), std::nullopt);
  EXPECT_EQ(validate({stated(Kind::Other, "big", attributesOfBytes(2049))}), Error::attributesTooLarge("big"));
  EXPECT_EQ(validate({PatchEntityUpdate{"A1", {}, {}, attributesOfBytes(2049)}}, kActive),
            Error::attributesTooLarge("A1"));

  std::vector<MemoryPatch::Op> twenty(20, PatchEpisode{"s", {}});
  EXPECT_EQ(validate(twenty), std::nullopt);
  twenty.push_back(PatchEpisode{"s", {}});
  const auto error = validate(twenty);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description(), "tooManyOps(count: 21, max: 20)");
}

TEST(MemoryPatchValidator, ConfidenceAndEvidenceRules) {
  PatchEntity unsure = stated(Kind::Person, "Bo");
  unsure.confidence = 0.9;
  EXPECT_EQ(validate({unsure}), Error::confidenceOutOfRange("Bo"));
  EXPECT_EQ(validate({observedAdd("terse", 1.0, R"({"examples":["ok"]})")}), Error::confidenceOutOfRange("terse"));
  EXPECT_EQ(validate({observedAdd("terse", 0.0, R"({"examples":["ok"]})")}), Error::confidenceOutOfRange("terse"));
  EXPECT_EQ(validate({observedAdd("terse", 0.5, "{}")}), Error::observedWithoutEvidence("terse"));
  EXPECT_EQ(validate({observedAdd("terse", 0.5, std::nullopt)}), Error::observedWithoutEvidence("terse"));
  const std::string evidence28 = R"({"examples":[],"sessions":0})";
  ASSERT_EQ(evidence28.size(), 28u);
  EXPECT_EQ(validate({observedAdd("terse", 0.5, evidence28)}), std::nullopt);

  PatchRelation guess = relation("A1", " works_on ", "P1");
  guess.provenance = MemoryProvenance::Observed;
  guess.confidence = 0.5;
  EXPECT_EQ(validate({guess}, kActive), Error::observedWithoutEvidence("works_on"));
}

TEST(MemoryPatchValidator, NamesKeysAndReferences) {
  EXPECT_EQ(validate({stated(Kind::Other, " \n\t ")}), Error::emptyName());
  EXPECT_EQ(validate({PatchEntityUpdate{"A1", std::string("  "), {}, {}}}, kActive), Error::emptyName());

  // Same kind, other letter case and trailing spaces: the same fact.
  EXPECT_EQ(validate({stated(Kind::Project, "garden planner  ")}, kActive),
            Error::duplicateActiveEntity(Kind::Project, "garden planner"));
  EXPECT_EQ(validate({stated(Kind::Project, "garden planner"), PatchSupersede{"P1"}}, kActive), std::nullopt);
  EXPECT_EQ(validate({PatchSupersede{"P1"}, stated(Kind::Project, "garden planner")}, kActive), std::nullopt);
  EXPECT_EQ(validate({stated(Kind::App, "Garden Planner")}, kActive), std::nullopt);
  EXPECT_EQ(validate({stated(Kind::Other, "Lu"), stated(Kind::Other, "lu")}),
            Error::duplicateActiveEntity(Kind::Other, "lu"));

  for (const char* bad : {"Works_on", "works-on", "9lives", "works on"})
    EXPECT_EQ(validate({relation("A1", bad, "P1")}, kActive), Error::predicateInvalid(bad)) << bad;
  EXPECT_EQ(validate({relation("A1", "  works_on  ", "P1")}, kActive), std::nullopt);

  EXPECT_EQ(validate({relation("e1", "owns", "P1"), stated(Kind::App, "Notes", "{}", "e1")}, kActive),
            Error::unknownEntityReference("e1"));
  EXPECT_EQ(validate({stated(Kind::App, "Notes", "{}", "e1"), relation("e1", "owns", "P1")}, kActive), std::nullopt);
  EXPECT_EQ(validate({stated(Kind::App, "Notes", "{}", "e1"), PatchEntityUpdate{"e1", {}, R"({"a":1})", {}}}, kActive),
            Error::unknownUpdateTarget("e1"));
  EXPECT_EQ(validate({PatchSupersede{"GONE"}}, kActive), Error::unknownEntityReference("GONE"));
  EXPECT_EQ(validate({PatchEpisode{"s", {"A1", "nope"}}}, kActive), Error::unknownEntityReference("nope"));

  EXPECT_EQ(validate({stated(Kind::Other, " Lists ", "[1,2]")}), Error::attributesNotJSONObject("Lists"));
  EXPECT_EQ(validate({PatchEntityUpdate{"A1", {}, "[1,2]", {}}}, kActive), Error::attributesNotJSONObject("A1"));
}

TEST(MemoryPatchValidator, SecretsAreFoundBeforeAnyComplaintCouldQuoteThem) {
  const std::string bearer = "Bearer abcdefgh12345678";
  struct Case {
    MemoryPatch::Op op;
    Error expected;
  };
  PatchEntity named = observedAdd(bearer, 1.0, std::nullopt);  // the confidence is wrong too
  PatchEntity longSecretName = stated(Kind::Other, repeated("x", 210) + " sk-abcdefgh1234");
  PatchEntity arraySecret = stated(Kind::Other, "k", R"(["sk-abcdefgh1234"])");
  PatchEntity evidenceSecret = observedAdd("pasted_keys", 0.5, R"({"examples":["my key is sk-abcdefgh1234"]})");
  PatchRelation relationSecret = relation("A1", "uses", "P1");
  relationSecret.provenance = MemoryProvenance::Observed;
  relationSecret.confidence = 0.5;
  relationSecret.evidenceJSON = R"({"examples":["token: )" + bearer + R"("]})";
  const Case cases[] = {
      {named, Error::secretDetected("entity.name")},
      {longSecretName, Error::secretDetected("entity.name")},
      {stated(Kind::Other, "k", R"({"value":")" + bearer + R"("})"), Error::secretDetected("entity.attributes")},
      {arraySecret, Error::secretDetected("entity.attributes")},
      {stated(Kind::Other, "k", R"({"api_key":"abcdefgh1"})"), Error::secretDetected("entity.attributes")},
      {stated(Kind::Other, "k", R"({"value":"API key: abcdefgh1"})"), Error::secretDetected("entity.attributes")},
      {evidenceSecret, Error::secretDetected("entity.evidence")},
      {relationSecret, Error::secretDetected("relation.evidence")},
      {PatchEntityUpdate{"A1", "x " + bearer, {}, {}}, Error::secretDetected("entity.name")},
      {PatchEntityUpdate{"A1", {}, R"({"v":"-----BEGIN RSA PRIVATE KEY-----"})", {}},
       Error::secretDetected("entity.attributes")},
      {PatchEntityUpdate{"A1", {}, {}, R"({"examples":["api_key=abcdefgh1"]})"}, Error::secretDetected("entity.evidence")},
      {PatchEpisode{"Set the header to " + bearer, {}}, Error::secretDetected("episode.summary")},
  };
  for (const Case& c : cases) EXPECT_EQ(validate({c.op}, kActive), c.expected) << c.expected.description();

  // A key's prefix at the end of a word is no key.
  EXPECT_EQ(validate({stated(Kind::Project, "risk-assessment-plan")}), std::nullopt);
  // Seven characters after the label are not a key.
  EXPECT_EQ(validate({stated(Kind::Other, "k", R"({"value":"api key: abcdefg"})")}), std::nullopt);
}

TEST(MemoryPatchValidator, PrintedForms) {
  const std::pair<Error, std::string> cases[] = {
      {Error::tooManyOps(25, 20), "tooManyOps(count: 25, max: 20)"},
      {Error::secretDetected("entity.attributes"), R"(secretDetected(field: "entity.attributes"))"},
      {Error::emptyName(), "emptyName"},
      {Error::summaryEmptyOrTooLong(), "summaryEmptyOrTooLong"},
      {Error::nameTooLong("A \"b\""), R"(nameTooLong("A \"b\""))"},
      {Error::observedWithoutEvidence("terse"), R"(observedWithoutEvidence(name: "terse"))"},
      {Error::confidenceOutOfRange("terse"), R"(confidenceOutOfRange(name: "terse"))"},
      {Error::duplicateActiveEntity(Kind::Person, "Ann"), R"(duplicateActiveEntity(kind: person, name: "Ann"))"},
      {Error::unknownEntityReference("all ops rejected"), R"(unknownEntityReference("all ops rejected"))"},
      {Error::attributesTooLarge("E1"), R"(attributesTooLarge("E1"))"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.description(), text);
  EXPECT_EQ(Error::tooManyOps(25, 20).shortLabel(), "tooManyOps");
}

TEST(MemoryPatchValidatorSalvage, TruncationAloneIsLabelledWithoutAnError) {
  std::vector<MemoryPatch::Op> ops;
  for (int i = 0; i < 25; ++i) ops.push_back(stated(Kind::Other, "fact " + std::to_string(i)));
  const auto salvage = MemoryPatchValidator::salvaged(patchOf(ops), {}, kStandardLimits);
  EXPECT_EQ(salvage.patch.ops, std::vector<MemoryPatch::Op>(ops.begin(), ops.begin() + 20));
  EXPECT_EQ(salvage.dropped, std::vector<std::string>{"truncated_to_max_ops(20)"});
  EXPECT_EQ(salvage.firstError, std::nullopt);
}

TEST(MemoryPatchValidatorSalvage, DropsFailingOpsAndWhatDependsOnThem) {
  const auto salvage = MemoryPatchValidator::salvaged(
      patchOf({stated(Kind::App, "Vault", R"({"token":"Bearer abcdefgh12345678"})", "e1"), relation("e1", "uses", "A1"),
               stated(Kind::Other, "fine")}),
      kActive, kStandardLimits);
  EXPECT_EQ(salvage.patch.ops, (std::vector<MemoryPatch::Op>{stated(Kind::Other, "fine")}));
  EXPECT_EQ(salvage.dropped, (std::vector<std::string>{"add_entity(app:Vault): secretDetected",
                                                       "add_relation(uses): unknownEntityReference"}));
  EXPECT_EQ(salvage.firstError, Error::secretDetected("entity.attributes"));
  EXPECT_EQ(salvage.summary(), "add_entity(app:Vault): secretDetected; add_relation(uses): unknownEntityReference");
}

TEST(MemoryPatchValidatorSalvage, EpisodeKeepsItsSummaryAndOnlyEntriesThatStillName) {
  auto salvage =
      MemoryPatchValidator::salvaged(patchOf({PatchEpisode{"s", {"A1", "e9"}}}), kActive, kStandardLimits);
  EXPECT_EQ(salvage.patch.ops, (std::vector<MemoryPatch::Op>{PatchEpisode{"s", {"A1"}}}));
  EXPECT_TRUE(salvage.dropped.empty());

  // A fact retired earlier in the patch leaves the episode; the summary stays.
  salvage = MemoryPatchValidator::salvaged(patchOf({PatchSupersede{"P1"}, PatchEpisode{"Renamed the planner.", {"P1", "A1"}}}),
                                           kActive, kStandardLimits);
  EXPECT_EQ(salvage.patch.ops,
            (std::vector<MemoryPatch::Op>{PatchSupersede{"P1"}, PatchEpisode{"Renamed the planner.", {"A1"}}}));
  EXPECT_TRUE(salvage.dropped.empty());
  EXPECT_EQ(salvage.firstError, std::nullopt);
}

TEST(MemoryPatchValidatorSalvage, SupersedeBeyondTheLimitStillFreesItsKey) {
  std::vector<MemoryPatch::Op> ops = {stated(Kind::Project, "GARDEN PLANNER")};
  for (int i = 0; i < 19; ++i) ops.push_back(PatchEpisode{"s", {}});
  ops.push_back(PatchSupersede{"P1"});
  const auto salvage = MemoryPatchValidator::salvaged(patchOf(ops), kActive, kStandardLimits);
  ASSERT_EQ(salvage.patch.ops.size(), 20u);
  EXPECT_EQ(salvage.patch.ops.front(), ops.front());
  EXPECT_EQ(salvage.dropped, std::vector<std::string>{"truncated_to_max_ops(20)"});
}

TEST(MemoryPatchValidatorSalvage, RefsAreNotStoredIdsForUpdatesOrSupersedes) {
  // The store would fail the whole patch on either; they are dropped instead.
  const auto salvage = MemoryPatchValidator::salvaged(
      patchOf({stated(Kind::App, "Notes", "{}", "e1"), PatchEntityUpdate{"e1", {}, R"({"a":1})", {}},
               PatchSupersede{"e1"}}),
      {}, kStandardLimits);
  EXPECT_EQ(salvage.patch.ops.size(), 1u);
  EXPECT_EQ(salvage.dropped, (std::vector<std::string>{"update_entity(e1): unknownUpdateTarget",
                                                       "supersede_entity(e1): unknownEntityReference"}));
}

TEST(MemoryPatchValidator, OpLabels) {
  EXPECT_EQ(MemoryPatchValidator::opLabel(stated(Kind::Person, repeated("n", 45))), "add_entity(person:" + repeated("n", 40) + ")");
  EXPECT_EQ(MemoryPatchValidator::opLabel(PatchEntityUpdate{"0123456789ABCDEF", {}, {}, {}}), "update_entity(0123456789AB)");
  EXPECT_EQ(MemoryPatchValidator::opLabel(PatchSupersede{"0123456789ABCDEF"}), "supersede_entity(0123456789AB)");
  EXPECT_EQ(MemoryPatchValidator::opLabel(relation("a", " Works ", "b")), "add_relation( Works )");
  EXPECT_EQ(MemoryPatchValidator::opLabel(PatchEpisode{"s", {}}), "add_episode");
}

}  // namespace
}  // namespace kestro
