#include "core/memory/memory_patch.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using DecodeError = MemoryPatchDecodeError;

std::variant<MemoryPatch, DecodeError> decode(std::string_view text) { return MemoryPatch::decode(text); }

MemoryPatch decoded(std::string_view text) {
  auto result = decode(text);
  if (const auto* error = std::get_if<DecodeError>(&result)) {
    ADD_FAILURE() << text << " -> " << error->description();
    return {};
  }
  return std::get<MemoryPatch>(result);
}

TEST(MemoryPatchDecode, RefusalsTable) {
  struct Case {
    const char* json;
    DecodeError expected;
  };
  const Case cases[] = {
      {R"([{"op":"add_episode"}])", DecodeError::notAnObject()},
      {R"("ops")", DecodeError::notAnObject()},
      {"not json at all", DecodeError::notAnObject()},
      {"", DecodeError::notAnObject()},
      {R"({"opz":[]})", DecodeError::missingOps()},
      {R"({"ops":"add_entity"})", DecodeError::missingOps()},
      {R"({"ops":[{"op":"add_episode","episode":{"summary":"s"}},3]})", DecodeError::missingOps()},
      {R"({"ops":[{"op":7}]})", DecodeError::malformedOp("missing op field")},
      {R"({"ops":[{}]})", DecodeError::malformedOp("missing op field")},
      {R"({"ops":[{"op":"Add_Entity"}]})", DecodeError::unknownOp("Add_Entity")},
      {R"({"ops":[{"op":"rename_entity","id":"x"}]})", DecodeError::unknownOp("rename_entity")},
      {R"({"ops":[{"op":"add_entity","entity":{"kind":"Person","name":"Ann"}}]})", DecodeError::malformedOp("add_entity")},
      {R"({"ops":[{"op":"add_entity","entity":{"kind":"person"}}]})", DecodeError::malformedOp("add_entity")},
      {R"({"ops":[{"op":"add_entity","entity":{"kind":"person","name":5}}]})", DecodeError::malformedOp("add_entity")},
      {R"({"ops":[{"op":"add_entity","entity":"Ann"}]})", DecodeError::malformedOp("add_entity")},
      {R"({"ops":[{"op":"update_entity","entity":{"name":"x"}}]})", DecodeError::malformedOp("update_entity")},
      {R"({"ops":[{"op":"supersede_entity","entity":{"id":"E1"}}]})", DecodeError::malformedOp("supersede_entity")},
      {R"({"ops":[{"op":"add_relation","relation":{"subject":"a","object":"b"}}]})",
       DecodeError::malformedOp("add_relation")},
      {R"({"ops":[{"op":"add_episode","episode":{"entity_refs":[]}}]})", DecodeError::malformedOp("add_episode")},
      // A malformed op after a valid one fails the whole read.
      {R"({"ops":[{"op":"add_episode","episode":{"summary":"s"}},{"op":"add_relation"}]})",
       DecodeError::malformedOp("add_relation")},
  };
  for (const Case& c : cases) {
    auto result = decode(c.json);
    ASSERT_TRUE(std::holds_alternative<DecodeError>(result)) << c.json;
    EXPECT_EQ(std::get<DecodeError>(result), c.expected) << c.json;
  }
}

TEST(MemoryPatchDecode, PrintedForms) {
  EXPECT_EQ(DecodeError::malformedOp("add_entity").description(), "malformedOp(\"add_entity\")");
  EXPECT_EQ(DecodeError::unknownOp("say \"hi\"").description(), "unknownOp(\"say \\\"hi\\\"\")");
  EXPECT_EQ(DecodeError::notAnObject().description(), "notAnObject");
  EXPECT_EQ(DecodeError::missingOps().description(), "missingOps");
}

TEST(MemoryPatchDecode, EveryOpWithItsDefaults) {
  const MemoryPatch patch = decoded(R"({"note":"ignored","ops":[
    {"op":"add_entity","entity":{"ref":"e1","kind":"project","name":" Garden Planner ",
      "attributes":{"z":1,"a":"https://x.test/p"}}},
    {"op":"add_entity","entity":{"kind":"habit","name":"short_replies","provenance":"observed",
      "evidence":{"examples":["ok"]}}},
    {"op":"add_entity","entity":{"kind":"style","name":"caps","provenance":"OBSERVED","attributes":[1]}},
    {"op":"update_entity","entity":{"id":"E1","attributes":"not an object","evidence":{"examples":[]}}},
    {"op":"supersede_entity","id":"E2"},
    {"op":"delete_entity","id":"E3"},
    {"op":"add_relation","relation":{"subject":"e1","predicate":"owned_by","object":"E1","confidence":0.4,
      "provenance":"observed"}},
    {"op":"delete_relation"},
    {"op":"add_episode","episode":{"summary":"Planned.","entity_refs":["e1",2]}},
    {"op":"add_episode","episode":{"summary":"Again.","entity_refs":["e1","E1"]}}
  ]})");
  PatchEntity garden{"e1", MemoryEntityKind::Project, " Garden Planner ", R"({"a":"https:\/\/x.test\/p","z":1})",
                     MemoryProvenance::Stated, 1.0, std::nullopt};
  PatchEntity habit{std::nullopt, MemoryEntityKind::Habit, "short_replies", "{}", MemoryProvenance::Observed, 0.5,
                    R"({"examples":["ok"]})"};
  PatchEntity caps{std::nullopt, MemoryEntityKind::Style, "caps", "{}", MemoryProvenance::Stated, 1.0, std::nullopt};
  PatchEntityUpdate update{"E1", std::nullopt, std::nullopt, R"({"examples":[]})"};
  PatchRelation relation{"e1", "owned_by", "E1", MemoryProvenance::Observed, 0.4, std::nullopt};
  const std::vector<MemoryPatch::Op> expected = {
      garden, habit, caps, update, PatchSupersede{"E2"}, relation, PatchEpisode{"Planned.", {}},
      PatchEpisode{"Again.", {"e1", "E1"}}};
  EXPECT_EQ(patch.ops, expected);

  const std::map<std::string, std::string> counts = {{"entities_added", "3"},      {"entities_updated", "1"},
                                                     {"entities_superseded", "1"}, {"relations_added", "1"},
                                                     {"episodes_added", "2"}};
  EXPECT_EQ(patch.summaryCounts(), counts);
}

TEST(MemoryPatchDecode, EmptyOpsAndADeleteLeaveNoTrace) {
  EXPECT_TRUE(decoded(R"({"ops":[]})").ops.empty());
  const std::map<std::string, std::string> zeros = {{"entities_added", "0"},      {"entities_updated", "0"},
                                                    {"entities_superseded", "0"}, {"relations_added", "0"},
                                                    {"episodes_added", "0"}};
  EXPECT_EQ(MemoryPatch{}.summaryCounts(), zeros);
  const MemoryPatch patch =
      decoded(R"({"ops":[{"op":"delete_entity","whatever":[1]},{"op":"add_episode","episode":{"summary":"s"}}]})");
  EXPECT_EQ(patch.ops, (std::vector<MemoryPatch::Op>{PatchEpisode{"s", {}}}));
}

}  // namespace
}  // namespace kestro
